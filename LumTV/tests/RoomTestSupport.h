// Shared by the room dialogs' tests: a loopback site that records what it was sent,
// and a picture pattern whose parts show whether a cover was stretched, cropped or
// swapped.
#pragma once
#include "LoopbackServer.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QImage>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace room_test {

const char* const kAccepted = R"({"status":200,"data":"ok"})";

// The site: every POST recorded by path, answered with the reply set for its path
// (an accepting one unless told).
class CRoomSite {
public:
    CRoomSite()
    {
        m_server.Server().Post(R"(/.*)", [this](const httplib::Request& request, httplib::Response& reply) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bodies[request.path].push_back(request.body);
            auto set = m_replies.find(request.path);
            reply.set_content(set != m_replies.end() ? set->second : kAccepted, "application/json");
        });
        m_server.Start();
    }
    int Port() const { return m_server.Port(); }
    void Set(const std::string& path, const std::string& reply)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_replies[path] = reply;
    }
    std::vector<std::string> Bodies(const std::string& path)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_bodies[path];
    }
    void Forget()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bodies.clear();
    }

private:
    CLoopbackServer m_server;
    std::mutex m_lock;
    std::map<std::string, std::string> m_replies;
    std::map<std::string, std::vector<std::string>> m_bodies;
};

// A picture whose top eighth is green and whose rest is red on the left half and
// blue on the right: a stretch keeps all three where they were relative to the
// picture, a crop or a swap does not.
inline QColor PatternAt(double x, double y)
{
    if (y < 1.0 / 8) return QColor(30, 200, 40);
    return x < 0.5 ? QColor(220, 30, 30) : QColor(40, 60, 210);
}

inline QImage PatternPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixelColor(x, y, PatternAt((x + 0.5) / width, (y + 0.5) / height));
    return image;
}

inline std::vector<uint8_t> PatternFrame(int width, int height)
{
    QImage image = PatternPicture(width, height);
    std::vector<uint8_t> bgra;
    for (int y = 0; y < height; ++y) {
        const uchar* row = image.constScanLine(y);
        bgra.insert(bgra.end(), row, row + (size_t)width * 4);
    }
    return bgra;
}

inline bool IsNear(QColor seen, QColor expected, int tolerance = 24)
{
    return std::abs(seen.red() - expected.red()) <= tolerance && std::abs(seen.green() - expected.green()) <= tolerance &&
           std::abs(seen.blue() - expected.blue()) <= tolerance;
}

// A 640 x 360 picture that shows the pattern: one point well inside each part.
inline ::testing::AssertionResult ShowsPattern(const QImage& picture)
{
    if (picture.size() != QSize(640, 360))
        return ::testing::AssertionFailure() << "size " << picture.width() << "x" << picture.height();
    const QPoint points[] = {{320, 20}, {160, 200}, {480, 200}, {20, 340}, {620, 340}};
    for (QPoint p : points) {
        QColor seen = picture.pixelColor(p), expected = PatternAt(p.x() / 640.0, p.y() / 360.0);
        if (!IsNear(seen, expected))
            return ::testing::AssertionFailure() << "(" << p.x() << "," << p.y() << ") is " << seen.red() << " "
                                                 << seen.green() << " " << seen.blue();
    }
    return ::testing::AssertionSuccess();
}

inline QImage DecodeJpeg(const std::string& bytes)
{
    return QImage::fromData(QByteArray::fromStdString(bytes), "JPG");
}

} // namespace room_test
