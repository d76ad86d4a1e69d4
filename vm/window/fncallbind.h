#pragma once
// The interpreter's call seams that the window layer and the object manager
// answer, and its halt (FN_Halt), bound when the window layer starts a run
// (FN_Init).

namespace kvvm::rt {
struct CallSeams;
struct Seams;
}

namespace kvvm::fn {

// The call seams with this library's answers in place of the stand-ins.
const rt::CallSeams& bound_call_seams();
// The interpreter's seams with the window layer's halt.
const rt::Seams& bound_seams();
// Installs both while the defaults are in force; a table someone else
// installed stays.
void bind_call_seams();

}  // namespace kvvm::fn
