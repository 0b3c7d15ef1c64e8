// Paths held as bytes, and temporary files that each live in a folder of
// their own, made and removed through the host's file-system calls.
#pragma once

#include "QormTypes.h"

// Removes ".." and "." steps in place: a/b/../c becomes a/c, ab/../c becomes
// c, /../a becomes /a, a/./b becomes a/b. Every ".." step goes before any "."
// step. Null does nothing.
void miSubstituteDots(char* path);

// A new host path for a file named after the last component of name (after
// its last '/') inside a new private folder; null when anything fails or the
// name is empty, "." or "..". Nothing is left on disk when the answer is null.
// A host raise passes on to the caller's frame after the handles made so far
// are released.
HostPath* miCreateTempFile(const char* name);
HostPath* miCreateBTTempFile(BTText* name);
// Removes the file and its folder and releases the handle.
void miDestroyTempFile(HostPath* path);
