// The allocation families under exhausted and raising host memory: each
// reports the failure its own way, keeps the frame stack balanced and never
// loses a block it was handed.
#include <cstring>
#include <new>
#include <string>

#include "TestSupport.h"
#include "foundation/CErr.h"
#include "foundation/miMemory.h"
#include "host/Host.h"

namespace {

class MemoryContracts : public qormtest::HostTest {};

// Members a constructor leaves alone still read 0: the allocation is zero-filled.
struct LeftAlone : CmiAlloc {
  // The empty body writes nothing to the members below, so a 0 read from them later comes from the
  // allocation and not from construction.
  LeftAlone() {}
  int32_t unset;
  void* unsetPointer;
  char bytes[24];
};

// Block and Null describe the pointer a call returned; the other two name the exception that left
// it.
enum class Outcome { Block, Null, GeneralError27, BadAlloc };

struct MemoryCase {
  const char* name;
  void* (*run)(void* old);  // old: a live 16-byte block, zero-filled
  Outcome outcome;
};

TEST_F(MemoryContracts, ExhaustedMemoryByFamily) {
  const MemoryCase cases[] = {
      {"BTcalloc", [](void*) { return BTcalloc(4, 8); }, Outcome::Null},
      {"BTSureMalloc", [](void*) { return BTSureMalloc(8); }, Outcome::GeneralError27},
      {"BTSureCalloc", [](void*) { return BTSureCalloc(4, 8); }, Outcome::GeneralError27},
      {"BTSureReallocNull", [](void*) { return BTSureRealloc(nullptr, 8); }, Outcome::GeneralError27},
      {"BTSureReallocBlock", [](void* old) { return BTSureRealloc(old, 64); }, Outcome::GeneralError27},
      {"miMalloc_THROW", [](void*) { return miMalloc_THROW(8); }, Outcome::Null},
      {"miRealloc_THROW", [](void* old) { return miRealloc_THROW(old, 64); }, Outcome::Null},
      {"CmiAllocNew", [](void*) -> void* { return new LeftAlone; }, Outcome::BadAlloc},
      {"CmiAllocatorReserve", [](void*) -> void* {
         miVector<char> v;
         // The reserve has to go through the vector's allocator. The null return below is reached
         // only if nothing was thrown, and would then show as Null instead of the expected
         // BadAlloc.
         v.reserve(3);
         return nullptr;
       }, Outcome::BadAlloc},
  };
  for (const MemoryCase& c : cases) {
    void* old = BTcalloc(1, 16);
    ASSERT_NE(old, nullptr);
    // Replaces the zeros of BTcalloc with a pattern, so the byte check at the end of the round can
    // tell an untouched block from a cleared one.
    std::memset(old, 0x5C, 16);
    int depth = host::frameDepth();
    // Armed only after the old block exists, so the call under test is the one that meets the
    // exhausted memory.
    host::failAllocAfter(0);
    Outcome got = Outcome::Block;
    void* result = nullptr;
    int errorId = -1, contextId = -1;
    // A non-null address that is only compared, not dereferenced. With the ids starting at -1, the
    // checks for 0 and null pass only on values read from the exception.
    PDDoc* doc = reinterpret_cast<PDDoc*>(&got);
    try {
      result = c.run(old);
      got = result ? Outcome::Block : Outcome::Null;
    } catch (const general_error& e) {
      got = Outcome::GeneralError27;
      errorId = e.errorId();
      contextId = e.contextId();
      doc = e.doc();
    } catch (const std::bad_alloc&) {
      got = Outcome::BadAlloc;
    }
    // Must be lifted before the next round, whose own BTcalloc has to succeed.
    host::failAllocAfter(-1);
    EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.outcome)) << c.name;
    if (got == Outcome::GeneralError27) {
      EXPECT_EQ(errorId, IDS_ErrMemory) << c.name;
      EXPECT_EQ(contextId, 0) << c.name;
      EXPECT_EQ(doc, nullptr) << c.name;
    }
    EXPECT_EQ(host::frameDepth(), depth) << c.name;
    // A failed resize leaves the old block as it was.
    for (int i = 0; i < 16; ++i) ASSERT_EQ(static_cast<unsigned char*>(old)[i], 0x5C) << c.name;
    // A failed resize does not take the block over, so the test still owns it in every row and
    // frees it once here.
    VSFree(old);
  }
}

// A host whose resize and free raise instead of answering.
void* raisingRealloc(void*, size_t) { host::raise(0x3141); }
// Raises a different code from the resize above, so each row proves that its own slot was called.
void raisingFree(void*) { host::raise(0x3142); }

TEST_F(MemoryContracts, ThrowingFamilyTurnsARaiseIntoBtraiseError) {
  void* block = BTcalloc(1, 16);
  ASSERT_NE(block, nullptr);
  // Both procs are saved before either is replaced, because the test puts them back by hand and
  // needs the real free for its last step.
  HostProc savedRealloc = host::table("VellSupport")[2];
  HostProc savedFree = host::table("VellSupport")[3];
  host::setSlotProc("VellSupport", 2, reinterpret_cast<HostProc>(&raisingRealloc));
  host::setSlotProc("VellSupport", 3, reinterpret_cast<HostProc>(&raisingFree));
  int depth = host::frameDepth();
  const struct {
    const char* name;
    void (*run)(void*);
    HostErrorCode code;
  } cases[] = {
      {"miRealloc_THROW", [](void* b) { miRealloc_THROW(b, 64); }, 0x3141},
      {"miFree_THROW", [](void* b) { miFree_THROW(b); }, 0x3142},
  };
  for (const auto& c : cases) {
    // Both start at 0, which matches neither expected value, so a call that throws nothing fails
    // the comparisons as well.
    HostErrorCode code = 0;
    int id = 0;
    try {
      // The same block serves both rows: the raising procs do not touch it, so it is still live
      // after the failed resize and the failed free.
      c.run(block);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const btraise_error& e) {
      code = e.getErrorCode();
      id = e.errorId();
    }
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(id, IDS_ErrBTRaise) << c.name;
    EXPECT_EQ(host::frameDepth(), depth) << c.name;
  }
  // The real procs go back before the last call; with raisingFree still in the slot it would throw
  // and the block would stay allocated.
  host::setSlotProc("VellSupport", 2, savedRealloc);
  host::setSlotProc("VellSupport", 3, savedFree);
  // A successful free hands back the pointer it was given. Only the address is compared, the
  // memory is not read.
  EXPECT_EQ(miFree_THROW(block), block);
}


TEST_F(MemoryContracts, ObjectAllocationIsZeroFilled) {
  // Dirty some host memory first, so a reused block would show.
  for (int i = 0; i < 8; ++i) {
    // Uses the size of LeftAlone, so the next object of that type is a likely taker for the
    // dirtied memory.
    void* dirty = VSMalloc(sizeof(LeftAlone));
    std::memset(dirty, 0xEE, sizeof(LeftAlone));
    VSFree(dirty);
  }
  LeftAlone* one = new LeftAlone;
  EXPECT_EQ(one->unset, 0);
  EXPECT_EQ(one->unsetPointer, nullptr);
  for (char b : one->bytes) EXPECT_EQ(b, 0);
  delete one;
  // The array form goes through operator new[], which is a separate function from the
  // single-object one and so needs its own check.
  LeftAlone* many = new LeftAlone[3];
  for (int i = 0; i < 3; ++i) EXPECT_EQ(many[i].unset, 0);
  delete[] many;
}

}  // namespace
