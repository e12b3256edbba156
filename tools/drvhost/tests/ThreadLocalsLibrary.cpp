// A library with thread-locals, loaded by dlopen as a host loads a plug-in: each thread that touches them gets a
// block of its own, which the dynamic linker allocates with malloc.
namespace {

// The only thread-locals, as many bytes as the plug-in's log library holds.
thread_local char tBlock[41];

}  // namespace

// The calling thread's block, which the call allocates the first time.
extern "C" __attribute__((visibility("default"))) char* TouchThreadLocals() {
    tBlock[0] = 1;
    return tBlock;
}
