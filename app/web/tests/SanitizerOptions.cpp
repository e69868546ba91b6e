// Qt WebEngine's Chromium deletes some of its objects through a base of
// another size, which AddressSanitizer reports as a type mismatch inside the
// library. Only that check is off, and only in this program; the options of
// the environment still apply on top.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
