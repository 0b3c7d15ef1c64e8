#include "foundation/miAtoms.h"

BTAtom CLazyAtom::lookUpAtom() const {
  BTAtom atom = CoreAtomFromString(m_name);
  m_atom = atom;
  return atom;
}

// Constant-initialised: usable from any static initialiser, looked up on first read.
#define QORM_DEFINE_LAZY_ATOM(NAME, STRING) constinit CLazyAtom NAME{STRING};
QORM_ATOM_LIST(QORM_DEFINE_LAZY_ATOM)
#undef QORM_DEFINE_LAZY_ATOM
