// The host's structure-tree reads, over the PDF logical structure: the
// StructTreeRoot, structure elements (/S /P /K /A /C /ID /Pg), marked-content
// and object references, the role map, the class map and the parent tree.
//
// Kid i of an element is /K[i] (a non-array /K is kid 0, no /K means no kids);
// the count holds every entry. Its kind atom is "MC" for an integer or a
// /Type /MCR dictionary, "OBJR" for a /Type /OBJR dictionary and "StructElem"
// for a /Type /StructElem dictionary or one without /Type; any other entry
// (another /Type, null, a name, a string, a boolean, a missing object) is no
// kid: the kind is the null atom 0xFFFF, nothing is raised and the outs are
// empty. The kid out is the element, the MCR dictionary or the integer, and
// for an OBJR the object its /Obj names. The pointer, MCID and owner outs are
// written only when given (pointer: null; MCID: -1 unless MC; owner: the
// MCR's /StmOwn, else the null object).
//
// PDSElementGetParent's flag is non-zero when the parent is the structure
// tree root. PDSElementGetStructTreeRoot answers a root dictionary itself.
// PDSMCGetParent (ParentTree[/StructParents][container's /MCID]),
// PDSOBJGetParent and PDSAnnotGetStructElem (ParentTree[/StructParent]) answer
// the null object when there is no parent. Attribute objects and classes skip
// the revision integers of /A and /C arrays. Every walk is bounded and
// guarded against cycles.
#pragma once

#include "../HFT.h"

// Codes the structure reads raise: kPDSErr* (0x4022....) in HostErrors.h.

struct PDEContainer;

#define QORM_PDSREAD_SLOTS(X)                                                                       \
  X(PDSRead, 1, PDDocGetStructTreeRoot, uint16_t, (PDDoc * doc, KelObj* root), (doc, root))          \
  X(PDSRead, 2, PDSTreeRootGetNumKids, int32_t, (KelObj root), (root))                              \
  X(PDSRead, 3, PDSTreeRootGetKid, void, (KelObj root, int32_t index, KelObj* kid), (root, index, kid)) \
  X(PDSRead, 4, PDSTreeRootGetRoleMap, uint16_t, (KelObj root, KelObj* roleMap), (root, roleMap))   \
  X(PDSRead, 5, PDSTreeRootGetClassMap, uint16_t, (KelObj root, KelObj* classMap), (root, classMap)) \
  X(PDSRead, 6, PDSTreeRootGetElementFromID, uint16_t,                                              \
    (KelObj root, const char* id, int32_t length, KelObj* element), (root, id, length, element))    \
  X(PDSRead, 7, PDSElementGetType, BTAtom, (KelObj element), (element))                             \
  X(PDSRead, 8, PDSElementGetParent, void, (KelObj element, KelObj* parent, uint16_t* parentIsRoot), \
    (element, parent, parentIsRoot))                                                                \
  X(PDSRead, 11, PDSElementGetNumAttrObjs, int32_t, (KelObj element), (element))                    \
  X(PDSRead, 12, PDSElementGetAttrObj, int32_t, (KelObj element, int32_t index, KelObj* attrObj),   \
    (element, index, attrObj))                                                                      \
  X(PDSRead, 13, PDSElementGetNumClasses, int32_t, (KelObj element), (element))                     \
  X(PDSRead, 14, PDSElementGetClass, int32_t, (KelObj element, int32_t index, BTAtom* classAtom),  \
    (element, index, classAtom))                                                                    \
  X(PDSRead, 16, PDSElementGetNumKids, int32_t, (KelObj element), (element))                        \
  X(PDSRead, 17, PDSElementGetKid, BTAtom,                                                          \
    (KelObj element, int32_t index, KelObj* kid, void** pointer, KelObj* owner),                    \
    (element, index, kid, pointer, owner))                                                          \
  X(PDSRead, 20, PDSElementGetStructTreeRoot, uint16_t, (KelObj element, KelObj* root), (element, root)) \
  X(PDSRead, 21, PDSAttrObjGetOwner, BTAtom, (KelObj attrObj), (attrObj))                           \
  X(PDSRead, 22, PDSMCGetParent, void, (KelObj streamObj, PDEContainer* container, KelObj* parent), \
    (streamObj, container, parent))                                                                 \
  X(PDSRead, 23, PDSOBJGetParent, void, (KelObj obj, KelObj* parent), (obj, parent))               \
  X(PDSRead, 24, PDSRoleMapGetDirectMap, BTAtom, (KelObj roleMap, BTAtom type), (roleMap, type))   \
  X(PDSRead, 26, PDSClassMapGetNumAttrObjs, int32_t, (KelObj classMap, BTAtom classAtom),          \
    (classMap, classAtom))                                                                          \
  X(PDSRead, 27, PDSClassMapGetAttrObj, KelObj, (KelObj classMap, BTAtom classAtom, int32_t index), \
    (classMap, classAtom, index))                                                                   \
  X(PDSRead, 28, PDSElementGetKidEx, BTAtom,                                                        \
    (KelObj element, int32_t index, KelObj* kid, int32_t* mcid, void** pointer, KelObj* owner),     \
    (element, index, kid, mcid, pointer, owner))                                                    \
  X(PDSRead, 38, PDSAnnotGetStructElem, KelObj, (KelObj companion), (companion))

QORM_DECLARE_SLOTS(QORM_PDSREAD_SLOTS)
