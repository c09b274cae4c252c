// A library named like the NDI runtime that lacks its load entry.
extern "C" __attribute__((visibility("default"))) int ndiStandInWithoutEntry()
{
    return 0;
}
