/*
 * Checks the table of global atoms that ask the host for their value on first use and then keep
 * it. The tests cover the number of globals, the host string behind each unusual name, which
 * globals share an atom, and how often the host is asked. A looked-up value stays with its global
 * even across a plugin restart. A test that counts lookups or expects an unread global therefore
 * depends on nothing in the process having read that global before.
 */
#include <string>

#include "StartupSupport.h"
#include "foundation/miAtoms.h"
#include "host/Loader.h"

namespace {

class Atoms : public qormtest::StartupTest {};

// Asks the host for the atom's text, so the comparison tests what was really looked up and not the
// name stored in the global.
const char* hostName(BTAtom atom) { return host::atomName(atom); }

TEST_F(Atoms, TableHasAllGlobalsInitialisedUnread) {
// Each row of the list adds "+1", so the sum is the number of rows and is worked out at compile
// time. Adding or removing an atom means changing the number below.
#define QORM_COUNT_ATOM(NAME, STRING) +1
  constexpr int count = 0 QORM_ATOM_LIST(QORM_COUNT_ATOM);
#undef QORM_COUNT_ATOM
  EXPECT_EQ(count, 205);
  // This holds only while nothing has converted TOCI_Page_K to an atom. Reading name() does not
  // count as a lookup.
  EXPECT_FALSE(TOCI_Page_K.isLookedUp());
  EXPECT_STREQ(TOCI_Page_K.name(), "TOCI_Page");
}

TEST_F(Atoms, ExceptionalStringsAreThoseOfTheTable) {
  struct Row {
    CLazyAtom* global;
    const char* string;
  };
  const Row rows[] = {
      {&Page_K, "P"},
      {&Parent_K, "P"},
      {&Paragraph_K, "P"},
      {&ZapfDingbats_K, "Zapf Dingbats"},
      {&Appearance_K, "AP"},
      {&AppearanceSub_K, "AS"},
      {&Normal_K, "N"},
      {&Attributes_K, "A"},
      {&Object_K, "Obj"},
      {&Owner_K, "O"},
      {&PDSPage_K, "Pg"},
      {&PDSKids_K, "K"},
      {&PDSSubtype_K, "S"},
      {&Revision_K, "R"},
      {&Stream_K, "Stm"},
      {&StreamOwn_K, "StmOwn"},
      {&Title_K, "T"},
      {&Article_K, "Art"},
      {&Heading_K, "H"},
      {&List_K, "L"},
      {&Expansion_K, "E"},
      {&OptionalContent_K, "OC"},
      {&FontColour_K, "Color"},
      {&AnnotParent_K, "Parent"},
      {&DocumentFragmentName_K, "document-fragment"},
      {&CDATASectionName_K, "cdata-section"},
      {&CommentName_K, "comment"},
      {&DocumentName_K, "document"},
      {&TextName_K, "text"},
      {&MCRefName_K, "mc-ref"},
      {&ContentName_K, "content"},
      {&PageName_K, "page"},
      // and the rule for every other row: the name without "_K"
      {&Kids_K, "Kids"},
      {&StructParent_K, "StructParent"},
      {&TOCI_Leader_K, "TOCI_Leader"},
      {&LI_Label_K, "LI_Label"},
      {&Type0_K, "Type0"},
      {&CanEdit_K, "CanEdit"},
      {&QormFriend_K, "QormFriend"},
      {&DOMTextSelection_K, "DOMTextSelection"},
  };
  // Calling get() makes the lookup if it has not happened yet. The global's name is added to the
  // message so that a failing row can be found.
  for (const Row& row : rows) EXPECT_STREQ(hostName(row.global->get()), row.string) << row.global->name();
}

TEST_F(Atoms, SharedAndDistinctAtoms) {
  BTAtom page = Page_K;
  EXPECT_EQ(page, static_cast<BTAtom>(Parent_K));
  EXPECT_EQ(page, static_cast<BTAtom>(Paragraph_K));
  // The names mislead here: AnnotParent_K stands for "Parent" while Parent_K stands for "P", so
  // they must be different atoms.
  EXPECT_NE(static_cast<BTAtom>(AnnotParent_K), static_cast<BTAtom>(Parent_K));
  EXPECT_NE(page, kNullAtom);
  EXPECT_NE(static_cast<BTAtom>(ACCMagic_K), static_cast<BTAtom>(SAMagic_K));
}

TEST_F(Atoms, HostIsAskedOncePerGlobal) {
  long before = host::atomLookups("TOCI_Leader");
  BTAtom first = TOCI_Leader_K;
  BTAtom second = TOCI_Leader_K;
  EXPECT_EQ(first, second);
  // Two reads, one lookup: the first read asks and the second uses the kept value. The global must
  // still be unread when the test starts, or the count would not rise at all.
  EXPECT_EQ(host::atomLookups("TOCI_Leader"), before + 1);
  // Two globals of one string ask once each.
  long p = host::atomLookups("P");
  (void)static_cast<BTAtom>(Page_K);
  (void)static_cast<BTAtom>(Page_K);
  (void)static_cast<BTAtom>(Parent_K);
  // Three reads give two lookups. Page_K asks on its first read only, and Parent_K asks for itself
  // although the string is the same, since the value is kept per global and not per string.
  EXPECT_EQ(host::atomLookups("P"), p + 2);
}

// Uses no fixture because it starts and stops the plugin itself, twice.
TEST(AtomsRestart, NotAskedAgainAfterARestart) {
  host::reset();
  ASSERT_TRUE(host::startPluginInProcess());
  BTAtom before = ZapfDingbats_K;
  // Taken after the first read, so it already includes that lookup if there was one.
  long asked = host::atomLookups("Zapf Dingbats");
  host::stopPlugin();
  host::reset();
  ASSERT_TRUE(host::startPluginInProcess());
  // Code that kept the atom from the first run can still compare it with the global in the second.
  EXPECT_EQ(static_cast<BTAtom>(ZapfDingbats_K), before);
  EXPECT_EQ(host::atomLookups("Zapf Dingbats"), asked);
  host::stopPlugin();
}

}  // namespace
