// The upload speed tester that InternetSpeed.so's export "CreateInstance" (no
// arguments) returns. Every operation returns at once on the caller's thread; the
// test runs on the module's own. Rates are kbps of 1000 bit/s, counted from what
// the server took, not from what waits in local buffers.
//
// Callers never free the object: the module does when it is unloaded, stopping a
// test that still runs and waiting for it. Stop the test first: a push that does not
// end within StopTest's wait (one in a name lookup) ends by itself later, and the
// module then stays loaded for good, so the unload does not wait.
#pragma once
#include <string>

class IInternetSpeed {
public:
    // Pushes generated data to an RTMP publish address ("rtmp://" or "rtmps://"
    // host, application and stream name) for at most 30 s; a running test stops
    // first, as StopTest stops it. An address of another scheme, too long or holding spaces or control
    // characters fails at once without connecting.
    virtual void StartTest(std::wstring url) = 0;
    // Ends the test and returns within 50 ms, also when the server stopped reading
    // or the push still waits for a name lookup; the values stay as they are.
    virtual void StopTest() = 0;
    // The rate over the last second: 0 while no value is known yet, negative once
    // the test failed (a bad address, a refused connection or publish, a lost peer).
    virtual int GetCurrentKbps() = 0;
    // The rate from the first value to now (or to the test's end); below 1 when the
    // test failed or measured nothing.
    virtual int GetAverageKbps() = 0;

protected:
    ~IInternetSpeed() = default;
};

typedef IInternetSpeed* (*CreateInternetSpeedFn)();
