/* A control library for the registration tests. */
#include <stdint.h>

#ifdef ZV_REGISTER_RESULT
int32_t DllRegisterServer(void) { return (int32_t)(ZV_REGISTER_RESULT); }
#else
int32_t NotTheEntryPoint(void) { return 0; }
#endif
