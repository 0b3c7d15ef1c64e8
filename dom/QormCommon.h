// Containers and small helpers shared by the object model. Every container
// of the model takes its memory from the host allocator.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <set>

#include "foundation/CKelObj.h"
#include "foundation/miMemory.h"
#include "QormTypes.h"

template <class K, class V, class C = std::less<K>>
struct dom_map : public CmiAlloc, public std::map<K, V, C, CmiAllocator<std::pair<const K, V>>> {};

template <class K, class C = std::less<K>>
struct dom_set : public CmiAlloc, public std::set<K, C, CmiAllocator<K>> {};

template <class T>
struct dom_list : public CmiAlloc, public std::list<T, CmiAllocator<T>> {};


inline uint64_t kelObjKey(const KelObj& o) { return (static_cast<uint64_t>(o.a) << 32) | o.b; }

// A DOM exception code, carried by QORMException.
enum QormDomCode : int32_t {
  kDom_INDEX_SIZE_ERR = 1,
  kDom_DOMSTRING_SIZE_ERR = 2,
  kDom_HIERARCHY_REQUEST_ERR = 3,
  kDom_WRONG_DOCUMENT_ERR = 4,
  kDom_INVALID_CHARACTER_ERR = 5,
  kDom_NO_DATA_ALLOWED_ERR = 6,
  kDom_NO_MODIFICATION_ALLOWED_ERR = 7,
  kDom_NOT_FOUND_ERR = 8,
  kDom_NOT_SUPPORTED_ERR = 9,
  kDom_INUSE_ATTRIBUTE_ERR = 10,
  kDom_INVALID_STATE_ERR = 11,
  kDom_SYNTAX_ERR = 12,
  kDom_INVALID_MODIFICATION_ERR = 13,
  kDom_NAMESPACE_ERR = 14,
  kDom_INVALID_ACCESS_ERR = 15,
  kDom_UNIMPLEMENTED_DOM_ERR = 16,
  kDom_INVALID_PARAMETER_ERR = 17,
};

// Throws the DOM exception of the code (error id IDS_ErrFail).
[[noreturn]] void QormThrow(int32_t code);
