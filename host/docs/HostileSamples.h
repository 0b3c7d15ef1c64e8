// Structure trees shaped to hurt a reader, made in code for tests and for the
// driver (qorm-make-hostile writes them to a folder). Each is a valid or
// damaged PDF of one or two pages whose structure tree has one pattern:
//
// cycleWithoutTypes: Div -> A -> B -> A, where A and B are dictionaries
//   without /S (so without a type), B also holding a P and itself;
// repeatedKid: a Div whose /K lists one P `times` times;
// doublingDag: `levels` Divs, each listing the next twice (2^levels paths);
// roleMapChain: a role map T0 -> T1 -> ... -> T`links` -> P, with elements of
//   types T0, the middle link and the last link;
// mixedKids: a Div with /Pg whose kids mix P elements with null, a name, a
//   string, a missing object, an MCR without /MCID, a dictionary of another
//   /Type, integer MCIDs and MCRs;
// refsWithoutPage: a P with /Pg holding MCRs without /Pg (and one with a /Pg
//   of its own), and a P without /Pg holding one without /Pg (no page at all).
#pragma once

#include <string>

namespace host {
namespace testpdf {

std::string cycleWithoutTypes();
std::string repeatedKid(int times = 64000);
std::string doublingDag(int levels = 30);
std::string roleMapChain(int links = 4000);
std::string mixedKids();
std::string refsWithoutPage();

struct HostileSample {
  const char* name;  // file name without ".pdf"
  std::string (*make)();
};
// Every sample above at its default size.
extern const HostileSample kHostileSamples[6];

}  // namespace testpdf
}  // namespace host
