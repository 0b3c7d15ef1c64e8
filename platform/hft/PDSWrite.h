// The host's structure-tree writes. Every change stays in memory; nothing is
// saved. A null role map or class map (or a null attribute object given to
// PDSClassMapAddAttrObj) is accepted and changes nothing; a non-null object of
// the wrong type raises.
#pragma once

#include "../HFT.h"

// Codes the structure writes raise: kPDSErr* (0x4023....) in HostErrors.h.

struct PDEContainer;

// Kids come in three forms, and the form picks the row. A plain kid is one KelObj; marked content
// is named by a stream object together with its container, so PDSElementReplaceKidMC takes two
// such pairs; an object kid is named by the object. Argument order differs between rows that look
// alike: PDSElementInsertOBJAsKid takes the page before the object, while PDSElementReplaceKidOBJ
// takes the new page last. All of these are KelObj values, so swapped arguments still compile.
// Slot 43 repeats the first four parameters of slot 22 and adds the page and the owner after them.
#define QORM_PDSWRITE_SLOTS(X)                                                                      \
  X(PDSWrite, 1, PDDocCreateStructTreeRoot, void, (PDDoc * doc, KelObj* root), (doc, root))          \
  X(PDSWrite, 2, PDDocRemoveStructTreeRoot, void, (PDDoc * doc), (doc))                             \
  X(PDSWrite, 3, PDSTreeRootInsertKid, void, (KelObj root, KelObj kid, int32_t index), (root, kid, index)) \
  X(PDSWrite, 4, PDSTreeRootRemoveKid, void, (KelObj root, KelObj kid), (root, kid))               \
  X(PDSWrite, 5, PDSTreeRootReplaceKid, void, (KelObj root, KelObj oldKid, KelObj newKid),          \
    (root, oldKid, newKid))                                                                         \
  X(PDSWrite, 6, PDSTreeRootCreateRoleMap, void, (KelObj root, KelObj* roleMap), (root, roleMap))   \
  X(PDSWrite, 7, PDSTreeRootRemoveRoleMap, void, (KelObj root), (root))                             \
  X(PDSWrite, 8, PDSTreeRootCreateClassMap, void, (KelObj root, KelObj* classMap), (root, classMap)) \
  X(PDSWrite, 9, PDSTreeRootRemoveClassMap, void, (KelObj root), (root))                            \
  X(PDSWrite, 10, PDSElementCreate, void, (PDDoc * doc, KelObj* element), (doc, element))           \
  X(PDSWrite, 11, PDSElementSetType, void, (KelObj element, BTAtom type), (element, type))          \
  X(PDSWrite, 14, PDSElementAddAttrObj, void, (KelObj element, KelObj attrObj), (element, attrObj)) \
  X(PDSWrite, 15, PDSElementRemoveAttrObj, void, (KelObj element, KelObj attrObj), (element, attrObj)) \
  X(PDSWrite, 17, PDSElementAddClass, void, (KelObj element, BTAtom classAtom), (element, classAtom)) \
  X(PDSWrite, 18, PDSElementRemoveClass, void, (KelObj element, BTAtom classAtom), (element, classAtom)) \
  X(PDSWrite, 21, PDSElementInsertKid, void, (KelObj element, KelObj kid, int32_t index),          \
    (element, kid, index))                                                                          \
  X(PDSWrite, 22, PDSElementInsertMCAsKid, void,                                                    \
    (KelObj element, KelObj streamObj, PDEContainer * container, int32_t index),                    \
    (element, streamObj, container, index))                                                         \
  X(PDSWrite, 23, PDSElementInsertOBJAsKid, void, (KelObj element, KelObj pageObj, KelObj obj, int32_t index), \
    (element, pageObj, obj, index))                                                                 \
  X(PDSWrite, 24, PDSElementRemoveKid, void, (KelObj element, KelObj kid), (element, kid))          \
  X(PDSWrite, 25, PDSElementRemoveKidMC, void, (KelObj element, KelObj streamObj, PDEContainer * container), \
    (element, streamObj, container))                                                                \
  X(PDSWrite, 26, PDSElementReplaceKid, void, (KelObj element, KelObj oldKid, KelObj newKid),       \
    (element, oldKid, newKid))                                                                      \
  X(PDSWrite, 27, PDSElementReplaceKidMC, void,                                                     \
    (KelObj element, KelObj oldStreamObj, PDEContainer * oldContainer, KelObj newStreamObj,        \
     PDEContainer * newContainer),                                                                  \
    (element, oldStreamObj, oldContainer, newStreamObj, newContainer))                              \
  X(PDSWrite, 28, PDSElementReplaceKidOBJ, void, (KelObj element, KelObj oldObj, KelObj newObj, KelObj newPageObj), \
    (element, oldObj, newObj, newPageObj))                                                          \
  X(PDSWrite, 33, PDSRoleMapMap, void, (KelObj roleMap, BTAtom source, BTAtom target), (roleMap, source, target)) \
  X(PDSWrite, 34, PDSRoleMapUnMapSrc, void, (KelObj roleMap, BTAtom source, BTAtom target),         \
    (roleMap, source, target))                                                                      \
  X(PDSWrite, 35, PDSRoleMapUnMapDst, void, (KelObj roleMap, BTAtom target), (roleMap, target))     \
  X(PDSWrite, 37, PDSClassMapAddAttrObj, void, (KelObj classMap, BTAtom classAtom, KelObj attrObj), \
    (classMap, classAtom, attrObj))                                                                 \
  X(PDSWrite, 38, PDSClassMapRemoveClass, void, (KelObj classMap, BTAtom classAtom), (classMap, classAtom)) \
  X(PDSWrite, 39, PDSClassMapRemoveAttrObj, void, (KelObj classMap, BTAtom classAtom, KelObj attrObj), \
    (classMap, classAtom, attrObj))                                                                 \
  X(PDSWrite, 42, PDSElementRemoveKidOBJ, void, (KelObj element, KelObj obj), (element, obj))       \
  X(PDSWrite, 43, PDSElementInsertMCAsKidEx, void,                                                  \
    (KelObj element, KelObj streamObj, PDEContainer * container, int32_t index, KelObj pageObj,     \
     KelObj owner),                                                                                 \
    (element, streamObj, container, index, pageObj, owner))

// PDEContainer is only forward declared here, which is enough because the rows use it through
// pointers; a row that took it by value would need the full type at its calls. The creating rows
// return void and take a KelObj pointer, so a caller has to supply a variable for the new root,
// element or map. Slot numbers count within one table: slot 1 of PDSWrite and slot 1 of PDSRead
// are different procedures, so a row copied between the lists needs its table name changed as well
// as its number. PDSRoleMapMap and PDSRoleMapUnMapSrc take source before target, both atoms, so
// the compiler cannot catch a swap.
QORM_DECLARE_SLOTS(QORM_PDSWRITE_SLOTS)
