// Growable byte buffer in which HTTP replies arrive. Its bytes are not terminated:
// readers copy GetSize() bytes into a terminated string.
#pragma once

class CByteBuffer {
public:
    CByteBuffer();
    ~CByteBuffer();
    CByteBuffer(const CByteBuffer&) = delete;
    CByteBuffer& operator=(const CByteBuffer&) = delete;

    int Append(const void* bytes, int count);   // returns the new length
    void Resize(int newLength);                 // capacity doubles, never shrinks
    const char* GetData() const { return m_pData; }
    int GetSize() const { return m_nLength; }
    int GetCapacity() const { return m_nCapacity; }

private:
    char* m_pData;
    int m_nCapacity;
    int m_nLength;
};
