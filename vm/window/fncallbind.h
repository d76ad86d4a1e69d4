#pragma once
// The interpreter's call seams that the window layer and the object manager
// answer, bound when the window layer starts a run (FN_Init).

namespace kvvm::rt {
struct CallSeams;
}

namespace kvvm::fn {

// The call seams with this library's answers in place of the stand-ins.
const rt::CallSeams& bound_call_seams();
// Installs them while the defaults are in force; a table someone else
// installed stays.
void bind_call_seams();

}  // namespace kvvm::fn
