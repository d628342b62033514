#include "GiftPictureFetcher.h"

#include "BarrageGlobals.h"
#include "FileHelpers.h"
#include "OutsidePicture.h"
#include "SiteUrl.h"
#include "win32/FileSys.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

const int kTimeLimitMs = 10000;
int g_timeLimitForTest = 0;

} // namespace

CGiftPictureFetcher::CGiftPictureFetcher(QObject* parent)
    : QObject(parent)
{
    m_timeLimit.setSingleShot(true);
    connect(&m_timeLimit, &QTimer::timeout, this, &CGiftPictureFetcher::abort);
}

QString CGiftPictureFetcher::PictureFile(const QString& name)
{
    QString folder = g_strDataDir + "/giftres";
    QString file = folder + "/" + name + ".png";
    if (name.isEmpty() || !IsSafeName(name.toStdWString()) ||
        !IsPathInside(file.toStdWString(), folder.toStdWString()))
        return QString();
    return file;
}

CGiftPictureFetcher::~CGiftPictureFetcher()
{
    // A decode under way ends at once (its child is killed) and nothing is stored.
    m_bClosing = true;
    if (m_store.joinable()) m_store.join();
}

// The site's bytes are decoded in a decoder child, never here: a picture whose
// decoding takes gigabytes ends that child, not the overlay.
bool CGiftPictureFetcher::StorePicture(const QByteArray& data, const QString& file, const std::function<bool()>& stop)
{
    stOutsidePictureAsk ask;
    ask.mostSide = kMaxPictureSide;
    ask.stop = stop;
    ask.cpuSeconds = 2;
    ask.wallMs = 5000;
    QImage picture = DecodeOutsidePicture(data, file.toStdWString(), ask);
    if (picture.isNull())
        return false;
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!picture.save(&out, "PNG"))
        return false;
    EnsureDir(QFileInfo(file).absolutePath());
    return WriteFileAtomic(file.toStdWString(), png.data(), (size_t)png.size());
}

void CGiftPictureFetcher::SetTimeLimitForTest(int milliseconds)
{
    g_timeLimitForTest = milliseconds;
}

void CGiftPictureFetcher::fetch(const QString& name)
{
    if (m_bBusy)
        return;
    m_bBusy = true;
    m_strName = name;
    QString path = "/images/gift/" + QString::fromLatin1(QUrl::toPercentEncoding(name)) + ".png";
    QNetworkRequest request(QUrl(QString::fromStdString(MakeSiteUrl(path.toStdString()))));
    // A manager of its own per fetch, so that no connection to the site stays open after it.
    m_pNetwork = new QNetworkAccessManager(this);
    m_pReply = m_pNetwork->get(request);
    // One byte over the cap is enough to know the reply is too big.
    m_pReply->setReadBufferSize(kMaxPictureBytes + 1);
    connect(m_pReply, &QNetworkReply::downloadProgress, this, &CGiftPictureFetcher::onProgress);
    connect(m_pReply, &QNetworkReply::finished, this, &CGiftPictureFetcher::onFinished);
    m_timeLimit.start(g_timeLimitForTest > 0 ? g_timeLimitForTest : kTimeLimitMs);
}

void CGiftPictureFetcher::abort()
{
    if (m_pReply != nullptr)
        m_pReply->abort();   // finishes the reply with an error
}

void CGiftPictureFetcher::onProgress(qint64 received, qint64 total)
{
    if (received > kMaxPictureBytes || total > kMaxPictureBytes)
        abort();
}

void CGiftPictureFetcher::onFinished()
{
    QNetworkReply* reply = m_pReply;
    if (reply == nullptr || reply != sender())
        return;
    m_pReply = nullptr;
    m_timeLimit.stop();
    QByteArray bytes;
    if (reply->error() == QNetworkReply::NoError && reply->bytesAvailable() <= kMaxPictureBytes)
        bytes = reply->readAll();
    m_pNetwork->deleteLater();   // with the reply
    m_pNetwork = nullptr;
    // Stored on a thread of its own (the decoder child may take seconds to give up
    // on a hostile picture), and told from the event loop, never from inside the
    // reply's own signals: the receiver may start the next fetch at once. The last
    // store ended before its fetched() let this fetch start.
    QString name = m_strName, file = PictureFile(name);
    if (m_store.joinable()) m_store.join();
    m_store = CThread([this, bytes, file, name] {
        if (!bytes.isEmpty() && !file.isEmpty()) StorePicture(bytes, file, [this] { return m_bClosing.load(); });
        QMetaObject::invokeMethod(this, [this, name] {
            m_bBusy = false;
            emit fetched(name);
        }, Qt::QueuedConnection);
    });
}
