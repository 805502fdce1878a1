// A stand-in of the SDI library for the tests: answers the number it was built with.
extern "C" __attribute__((visibility("default"))) int WireGrabGetCaps() { return KX_WIREGRAB_ANSWER; }
