// A module that loads but offers no factory export.
extern "C" __attribute__((visibility("default"))) int NotAFactory()
{
    return 7;
}
