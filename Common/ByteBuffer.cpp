/*
 * Owns one heap array that starts at 256 bytes; Append makes room through Resize, then copies the
 * new bytes in behind the old ones.
 */
#include "ByteBuffer.h"

#include <cstring>

CByteBuffer::CByteBuffer() : m_pData(new char[256]), m_nCapacity(256), m_nLength(0) {}

CByteBuffer::~CByteBuffer()
{
    delete[] m_pData;
}

int CByteBuffer::Append(const void* bytes, int count)
{
    if (count <= 0)
        return m_nLength;
    int oldLength = m_nLength;
    Resize(oldLength + count);
    memcpy(m_pData + oldLength, bytes, (size_t)count);
    return m_nLength;
}

void CByteBuffer::Resize(int newLength)
{
    if (newLength < 0)
        return;
    // Counted in 64 bits so doubling cannot overflow an int; a length of 300 takes 256 to 512.
    long long capacity = m_nCapacity;
    while (capacity < newLength)
        capacity *= 2;
    if (capacity > 0x7FFFFFFF)
        capacity = newLength;   // the last doubling would not fit an int
    if (capacity != m_nCapacity) {
        char* grown = new char[(size_t)capacity];
        memcpy(grown, m_pData, (size_t)m_nLength);
        delete[] m_pData;
        m_pData = grown;
        m_nCapacity = (int)capacity;
    }
    m_nLength = newLength;
}
