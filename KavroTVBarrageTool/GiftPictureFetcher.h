// Gift pictures from the site, fetched one at a time into the "giftres" cache.
// Every fetch is bounded: its reply in bytes, the picture's size in pixels
// (read from its header before it is decoded), its decoding (in a decoder child
// under the kernel's limits) and its time. A picture that passes none of these is
// not stored, and its gift line shows without it.
//
//   CGiftPictureFetcher fetcher(this);
//   connect(&fetcher, &CGiftPictureFetcher::fetched, ...);   // queued, after the file was written or not
//   if (!fetcher.isBusy()) fetcher.fetch("flower");
#pragma once
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include "win32/Thread.h"
#include <thread>

class QNetworkAccessManager;
class QNetworkReply;

class CGiftPictureFetcher : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxPictureBytes = 1024 * 1024;
    static constexpr int kMaxPictureSide = 1024;

    explicit CGiftPictureFetcher(QObject* parent = nullptr);
    ~CGiftPictureFetcher() override;

    // The cache file of a picture name, or empty when the name came from the
    // site unfit for a file name (separators, "..", a leading dot, ...).
    static QString PictureFile(const QString& name);
    // Decodes a picture within the bounds (in a decoder child) and stores it as PNG;
    // false when refused or not decoded. stop ends a decode under way.
    static bool StorePicture(const QByteArray& data, const QString& file, const std::function<bool()>& stop = nullptr);
    // Tests: end each fetch after this many milliseconds instead of 10 s (0 restores it).
    static void SetTimeLimitForTest(int milliseconds);

    // From fetch() until fetched() was emitted.
    bool isBusy() const { return m_bBusy; }
    // Starts fetching one picture; only when not busy.
    void fetch(const QString& name);
    // Ends the running fetch now; its picture is not stored.
    void abort();

signals:
    void fetched(QString name);

private:
    void onProgress(qint64 received, qint64 total);
    void onFinished();

    QNetworkAccessManager* m_pNetwork = nullptr;
    QNetworkReply* m_pReply = nullptr;   // the one fetch under way, or null
    QString m_strName;
    bool m_bBusy = false;
    QTimer m_timeLimit;
    CThread m_store;                   // the last fetch's decoding and storing
    std::atomic<bool> m_bClosing{false};   // set by the destructor: a decode under way ends
};
