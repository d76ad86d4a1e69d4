// A small library that the loader tests load.
#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int kvdl_answer() { return 42; }
extern "C" {
__attribute__((visibility("default"))) int kvdl_counter = 7;
}
