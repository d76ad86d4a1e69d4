// A library that is no control: it has no registration entries.
extern "C" __attribute__((visibility("default"))) int kv_not_a_control() { return 0; }
