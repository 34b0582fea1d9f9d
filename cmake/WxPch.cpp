// Compiles the shared precompiled header of the window code.
