// The logical structure tree: framed wrappers of the host's structure reads
// and writes, and utilities that read the structure's PDF objects directly.
//
// Suffixes carry the failure contract: _THROW runs in a host frame and throws
// btraise_error with the host's code; _SAFE runs in a host frame and answers
// its default (0, -1, false, kNullAtom, the null object) on a raise; _RAISE
// calls the host bare, so a raise goes on to the caller's frame.
#pragma once

#include <cstdint>

#include "QormTypes.h"
#include "foundation/CKelDoc.h"
#include "foundation/CKelObj.h"
#include "hft/PDModel.h"
#include "hft/PDSRead.h"
#include "hft/PDSWrite.h"

// ============================================================================
// Structure reads
// ============================================================================
uint16_t PDDocGetStructTreeRoot_THROW(PDDoc* doc, KelObj* root);
int32_t PDSTreeRootGetNumKids_SAFE(const KelObj& root);
void PDSTreeRootGetKid_THROW(const KelObj& root, int32_t index, KelObj* kid);
// On a raise: false, and *roleMap (when given) = the null object.
uint16_t PDSTreeRootGetRoleMap_SAFE(const KelObj& root, KelObj* roleMap);
uint16_t PDSTreeRootGetClassMap_SAFE(const KelObj& root, KelObj* classMap);
uint16_t PDSTreeRootGetElementFromID_THROW(const KelObj& root, const char* id, int32_t length, KelObj* element);
BTAtom PDSElementGetType_SAFE(const KelObj& element);
// *parentIsRoot is non-zero when the parent is the structure tree root.
void PDSElementGetParent_THROW(const KelObj& element, KelObj* parent, uint16_t* parentIsRoot);
int32_t PDSElementGetNumAttrObjs_SAFE(const KelObj& element);
int32_t PDSElementGetAttrObj_THROW(const KelObj& element, int32_t index, KelObj* attrObj);
int32_t PDSElementGetNumKids_SAFE(const KelObj& element);
uint16_t PDSElementGetStructTreeRoot_THROW(const KelObj& element, KelObj* root);
BTAtom PDSAttrObjGetOwner_SAFE(const KelObj& attrObj);
// The container comes first here; the host takes the stream object first.
void PDSMCGetParent_THROW(PDEContainer* container, const KelObj& streamObj, KelObj* parent);
void PDSOBJGetParent_THROW(const KelObj& obj, KelObj* parent);
BTAtom PDSRoleMapGetDirectMap_THROW(const KelObj& roleMap, BTAtom type);
// The kid's kind: StructElem_K, MC_K or OBJR_K.
BTAtom PDSElementGetKidEx_THROW(const KelObj& element, int32_t index, KelObj* kid, int32_t* mcid, void** pointer,
                                KelObj* owner);

// ============================================================================
// Structure writes
// ============================================================================
void PDDocCreateStructTreeRoot_THROW(PDDoc* doc, KelObj* root);
void PDDocRemoveStructTreeRoot_THROW(PDDoc* doc);
void PDSTreeRootInsertKid_THROW(const KelObj& root, const KelObj& kid, int32_t index);
void PDSTreeRootRemoveKid_THROW(const KelObj& root, const KelObj& kid);
void PDSTreeRootReplaceKid_THROW(const KelObj& root, const KelObj& oldKid, const KelObj& newKid);
void PDSTreeRootCreateRoleMap_THROW(const KelObj& root, KelObj* roleMap);
void PDSTreeRootRemoveRoleMap_THROW(const KelObj& root);
void PDSTreeRootCreateClassMap_THROW(const KelObj& root, KelObj* classMap);
void PDSTreeRootRemoveClassMap_THROW(const KelObj& root);
void PDSElementCreate_THROW(PDDoc* doc, KelObj* element);
void PDSElementSetType_THROW(const KelObj& element, BTAtom type);
void PDSElementAddAttrObj_THROW(const KelObj& element, const KelObj& attrObj);
void PDSElementRemoveAttrObj_THROW(const KelObj& element, const KelObj& attrObj);
void PDSElementAddClass_THROW(const KelObj& element, BTAtom classAtom);
void PDSElementRemoveClass_THROW(const KelObj& element, BTAtom classAtom);
void PDSElementInsertKid_THROW(const KelObj& element, const KelObj& kid, int32_t index);
void PDSElementInsertMCAsKid_THROW(const KelObj& element, const KelObj& streamObj, PDEContainer* container,
                                   int32_t index);
void PDSElementInsertOBJAsKid_THROW(const KelObj& element, const KelObj& pageObj, const KelObj& obj,
                                    int32_t index);
void PDSElementRemoveKid_THROW(const KelObj& element, const KelObj& kid);
void PDSElementRemoveKidMC_THROW(const KelObj& element, const KelObj& streamObj, PDEContainer* container);
void PDSElementReplaceKid_THROW(const KelObj& element, const KelObj& oldKid, const KelObj& newKid);
void PDSElementReplaceKidMC_THROW(const KelObj& element, const KelObj& oldStreamObj, PDEContainer* oldContainer,
                                  const KelObj& newStreamObj, PDEContainer* newContainer);
void PDSElementReplaceKidOBJ_THROW(const KelObj& element, const KelObj& oldObj, const KelObj& newObj,
                                   const KelObj& newPageObj);
void PDSElementRemoveKidOBJ_THROW(const KelObj& element, const KelObj& obj);
// The page comes second, the content stream fifth.
void PDSElementInsertMCAsKidEx_THROW(const KelObj& element, const KelObj& pageObj, PDEContainer* container,
                                     int32_t index, const KelObj& streamObj, const KelObj& owner);
void PDSRoleMapMap_THROW(const KelObj& roleMap, BTAtom source, BTAtom target);
void PDSRoleMapUnMapSrc_THROW(const KelObj& roleMap, BTAtom source, BTAtom target);
void PDSRoleMapUnMapDst_THROW(const KelObj& roleMap, BTAtom target);
void PDSClassMapAddAttrObj_THROW(const KelObj& classMap, BTAtom classAtom, const KelObj& attrObj);
void PDSClassMapRemoveClass_THROW(const KelObj& classMap, BTAtom classAtom);
void PDSClassMapRemoveAttrObj_THROW(const KelObj& classMap, BTAtom classAtom, const KelObj& attrObj);

// ============================================================================
// Structure utilities
// ============================================================================
// True when the catalog has /Lang; *out = that value (the null object first).
// Unlike the other _SAFE functions a raise throws btraise_error.
bool PDDocGetDefaultLanguage_SAFE(PDDoc* doc, KelObj* out);
// True when /MarkInfo /Marked is the boolean true; *out = the catalog's
// /StructTreeRoot. A raise: false, *out = the null object.
bool PDDocIsTaggedPDF_SAFE(PDDoc* doc, KelObj* out);
bool KelDocGetStructTreeRoot_SAFE(KelDoc* doc, KelObj* out);
// The page dictionary of a marked-content reference (the reference's /Pg,
// else the element's); btraise_error with kHostErrNoPage when neither is one.
void PDSMCRGetPage_THROW(const KelObj& ref, const KelObj& element, KelObj* page);
// The reference's /MCID, or the reference itself when it is an integer.
int32_t PDSMCRGetMCID_THROW(const KelObj& ref);

// The document's parent tree, reached from any object of the document.
bool GetParentTree_RAISE(const KelObj& obj, PDNumTree* tree);
// ParentTree[obj[key]]; the null object when there is none.
CKelObj GetParentTreeEntryForContainer_RAISE(const KelObj& obj, BTAtom key);
// /K[index] of a structure element (a single /K is kid 0); the null object when none.
CKelObj PDSElementGetDirectKid_RAISE(const KelObj& element, int32_t index);
CKelObj PDSElementGetDirectKid_THROW(const KelObj& element, int32_t index);
// Indexes of a kid, -1 when not found or on a raise.
int32_t PDSTreeRootGetKidID_SAFE(const KelObj& root, const KelObj& kid);
int32_t PDSElementGetKidID_SAFE(const KelObj& element, const KelObj& kid);
int32_t PDSMCGetKidID_SAFE(const KelObj& element, int32_t mcid);
// The name atom at dict[key] (index 0), or at dict[key][index] for an array;
// kNullAtom when there is none.
BTAtom GetAtomValue_RAISE(const KelObj& dict, BTAtom key, int32_t index);
BTAtom GetAtomValue_THROW(const KelObj& dict, BTAtom key, int32_t index);
// The page number of an object reference (its /Pg, else its parent's); -1 when none.
int32_t OBJRGetPageNum_SAFE(const KelObj& ref, const KelObj& parent);
// The page number of an object the structure refers to (through its object
// reference, else an annotation's /P); -1 when none.
int32_t PDSObjGetPageNumber_THROW(const KelObj& obj);
// True for a dictionary or stream with /StructParent or /StructParents.
bool KelObjIsInStructureTree_SAFE(const KelObj& obj);
bool PDSElementIsTreeRoot_SAFE(const KelObj& obj);
// Adds the element and every structure element below it to count. Each
// element is counted once, however often it is reached; a damaged tree whose
// kids lead back to an ancestor ends.
void PDSElementCountElements(const KelObj& element, uint32_t& count);
// The number of elements below the root (the root itself not counted).
uint32_t PDSTreeRootCountElements_SAFE(const KelObj& root);

// ============================================================================
// Marked-content containers. Declared here with the other structure
// utilities; defined with the page-content wrappers.
// ============================================================================
// *out = the container's property dictionary /MCID, or the null object. Bare.
void PDSMCGetMCIDObj_RAISE(PDEContainer* container, KelObj* out);
// The container's MCID; -1 when it has none or it is no integer.
int32_t PDSMCGetMCID_SAFE(PDEContainer* container);
int32_t PDSMCGetMCID_THROW(PDEContainer* container);
// Sets the container's /MCID (making its property dictionary when it has
// none) in kelDoc; with a null kelDoc nothing changes. Answers the previous MCID.
int32_t PDSMCSetMCID_THROW(PDEContainer* container, int32_t mcid, CKelDoc* kelDoc);
bool PDSMCIsValid_THROW(const KelObj& streamObj, PDEContainer* container);
