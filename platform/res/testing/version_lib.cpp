// A library whose only content is its resources (testing/version_lib.rc).
extern "C" __attribute__((visibility("default"))) int kv_version_lib_marker() { return 7; }
