// The emulated host's PDF document layer, as the other host areas see it.
//
// A document (PDDoc) holds one QPDF and answers for one KelDoc. Object values
// (KelObj) are canonical: word a is the document's serial (never reused), word
// b an index into the document's object table; {0, 0} is the null object.
// Indirect objects are keyed by object number and generation, direct ones by
// the identity of qpdf's underlying object, so every road to one object gives
// the same two words while the document is open. Once it is closed its values
// are stale and every use throws host::Raise{kKelErrStale}.
//
// Functions here throw host::Raise for bad handles and values, so they are
// meant for slot implementations (whose trampolines raise) and host tests.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cstdint>
#include <string>
#include <vector>

#include "QormTypes.h"
#include "hft/Kel.h"
#include "hft/PDModel.h"
#include "hft/PDSRead.h"

namespace host {
namespace docs {

constexpr KelObj kNullObj{0, 0};

// ---- documents ----
// Opens a PDF file into a new document; null with *error set, in plain words,
// when it cannot: the system's reason, a directory, an empty file, no PDF,
// damaged beyond repair, or encrypted and not opened by the password (an
// encrypted file is opened with its user or owner password).
PDDoc* openFile(const std::string& path, std::string* error = nullptr, const std::string& password = "");
// The same over bytes in memory (the document keeps its own copy).
PDDoc* openBytes(const std::string& bytes, const std::string& name, std::string* error = nullptr,
                 const std::string& password = "");
// A new empty document: a catalog and a page tree without pages.
PDDoc* newScratch();
void close(PDDoc* doc);  // its values, pages and KelDoc become stale
void closeAll();
bool isOpen(PDDoc* doc);
long openDocs();
bool isScratch(PDDoc* doc);
const std::string& name(PDDoc* doc);  // file path, or "" for scratch documents

KelDoc* kelDoc(PDDoc* doc);
PDDoc* pdDoc(KelDoc* doc);  // throws for a null or closed KelDoc
QPDF& qpdf(PDDoc* doc);     // throws for a null or closed document
QPDF& qpdf(KelDoc* doc);

// The flag word (bit kPDDocModified); every write through the slots sets it.
uint32_t flags(PDDoc* doc);
void setFlags(PDDoc* doc, uint32_t flags);
// Call this after changing the document's objects outside the Kel slots: it
// sets the modified bit and drops cached number trees and page lists.
void markModified(PDDoc* doc);
// Calls of PDModel 75 and 263 as (selector, bits), in order.
const std::vector<std::pair<int, uint32_t>>& flagCalls(PDDoc* doc);
long scratchCloses();  // PDModel 71 calls that closed a document

// Called just before a document closes (drop caches keyed by its objects).
typedef void (*CloseListener)(PDDoc* doc);
void addCloseListener(CloseListener listener);
// Test knob: while on, each open takes the handle (and serial) of the
// document closed last, when there is one. Off by default.
void reuseClosedHandles(bool on);
// True while a host reset closes the documents left open (nothing is told).
bool resetting();

// ---- objects ----
// The canonical value of h within doc (interned); a null h gives {0, 0}.
KelObj toKel(PDDoc* doc, QPDFObjectHandle h);
// The object behind a value; the null handle for {0, 0}. Throws for stale values.
QPDFObjectHandle handle(KelObj obj);
// The document of a value; null for {0, 0}. Throws for stale values.
PDDoc* docOf(KelObj obj);
bool isLive(KelObj obj);  // {0, 0} counts as live
// Kel type code (0..8) of a handle.
int32_t typeOf(QPDFObjectHandle h);
// The value to store into target: itself when it belongs to target, a deep
// copy when it is a direct value of another document; throws kKelErrForeign
// for an indirect object of another document.
QPDFObjectHandle adopt(PDDoc* target, KelObj value);
// "/Name" for an atom, and the atom of a name object ("/" stripped).
const std::string& keyOf(BTAtom atom);
BTAtom atomOfName(QPDFObjectHandle name);

// ---- pages ----
int pageCount(PDDoc* doc);  // throws kKelErrDamaged for an unreadable page tree
PDPage* acquirePage(PDDoc* doc, int index);  // throws kPDErrBadPage out of range
void releasePage(PDPage* page);
PDDoc* pageDoc(PDPage* page);  // each throws kPDErrBadPageHandle for a bad handle
int pageIndex(PDPage* page);
QPDFObjectHandle pageDict(PDPage* page);
QPDFPageObjectHelper pageHelper(PDPage* page);
// Page number of a page dictionary of doc; -1 for anything else.
int pageNumberOf(PDDoc* doc, QPDFObjectHandle dict);
// An inherited page attribute ("/Rotate", "/Resources", "/MediaBox", ...),
// following /Parent with a cycle guard; the null handle when absent.
QPDFObjectHandle inheritedAttribute(QPDFObjectHandle pageDict, const std::string& key);
// The page's effective /Resources; for a page without any, an empty direct
// dictionary kept for the page (so always the same value).
QPDFObjectHandle effectiveResources(PDDoc* doc, QPDFObjectHandle pageDict);
int rotation(QPDFObjectHandle pageDict);  // 0, 90, 180 or 270
// A page box ("/MediaBox", "/CropBox", "/BleedBox", "/TrimBox", "/ArtBox"),
// inherited, normalised to left < right and bottom < top: a missing or bad
// CropBox is the MediaBox, the other boxes default to the CropBox, and a
// missing or bad MediaBox is US Letter. out = {left, bottom, right, top}.
void pageBox(QPDFObjectHandle pageDict, const std::string& box, double out[4]);
// Test counters, per page index.
int pageRefs(PDDoc* doc, int index);
long pageAcquires(PDDoc* doc, int index);
long pageReleases(PDDoc* doc, int index);
long heldPages();  // acquisitions not yet released, over all documents

// ---- stream data and read streams ----
// Decoded stream data is bounded: no stream is decoded past this many bytes,
// so a small compressed file cannot ask for gigabytes.
constexpr size_t kDecodedStreamLimit = size_t(64) << 20;
size_t decodedStreamLimit();
// Test hook: another limit, until the next host::reset().
void setDecodedStreamLimit(size_t bytes);

enum class Decoded { kWhole, kDamaged, kTooLarge };
// Decodes a stream at the given level, at most decodedStreamLimit() bytes;
// *out holds what was decoded before damage or the limit stopped it.
Decoded decodeStream(QPDFObjectHandle stream, std::string* out, qpdf_stream_decode_level_e level);
// Decoded data of a stream (every filter qpdf knows); false, with *out empty
// and its memory given back, when it cannot be decoded or passes the limit.
bool decodedData(QPDFObjectHandle stream, std::string* out);
// A read stream for VellSupport 43/45 that owns its data.
HostStream* openReadStream(std::string data);
// A read stream over the caller's memory (no copy).
HostStream* openMemoryStream(const char* buffer, size_t size);
long openStreams();
// The largest number of bytes one VellSupport 43 call hands out (short reads).
constexpr size_t kMaxReadChunk = 1000;

// ---- number trees and the structure tree ----
// Every (key, value) leaf pair of a number tree, in key order, walked through
// /Kids and /Nums with a visited set (first pair wins for a repeated key).
std::vector<std::pair<int32_t, QPDFObjectHandle>> numberTreePairs(QPDFObjectHandle tree);
bool numberTreeGet(PDDoc* doc, QPDFObjectHandle tree, int32_t key, QPDFObjectHandle* value);
// The catalog's /StructTreeRoot when it is a dictionary, else the null handle.
QPDFObjectHandle structTreeRoot(PDDoc* doc);
// ParentTree[key] of the document's structure tree; the null handle when none.
QPDFObjectHandle parentTreeEntry(PDDoc* doc, int32_t key);

}  // namespace docs
}  // namespace host
