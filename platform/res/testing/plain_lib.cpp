// A library without a version block.
extern "C" __attribute__((visibility("default"))) int kv_plain_lib_marker() { return 3; }
