// A library that does not export getLibDesc.
extern "C" int nyraTestNotTheExport() { return 1; }
