// The lock wrapper and its scoped guard used by the program's own code.
#pragma once
#include <mutex>

class CCriticalSection {
public:
    CCriticalSection() = default;
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;   // re-entered by the same thread, as a Windows section is
};

class CAutoLock {
public:
    explicit CAutoLock(CCriticalSection* pSection) : m_pSection(pSection) { m_pSection->Lock(); }
    ~CAutoLock() { m_pSection->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCriticalSection* m_pSection;
};
