// A module with a factory export, as the engine and the speed tester have.
struct CTestObject {
    int nMagic = 0x4B415652;
};

extern "C" __attribute__((visibility("default"))) void* CreateInstance()
{
    static CTestObject object;
    return &object;
}
