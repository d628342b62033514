#include "GiftPictureFetcher.h"

#include "BarrageGlobals.h"
#include "FileHelpers.h"
#include "SiteUrl.h"
#include "win32/FileSys.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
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

bool CGiftPictureFetcher::StorePicture(const QByteArray& data, const QString& file)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);   // the format from the data
    // A few bytes may declare a picture of gigabytes: look before decoding.
    QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxPictureSide || size.height() > kMaxPictureSide)
        return false;
    QImage picture;
    if (!reader.read(&picture))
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
    if (reply->error() == QNetworkReply::NoError && reply->bytesAvailable() <= kMaxPictureBytes)
        StorePicture(reply->readAll(), PictureFile(m_strName));
    m_pNetwork->deleteLater();   // with the reply
    m_pNetwork = nullptr;
    // From the event loop, never from inside the reply's own signals: the
    // receiver may start the next fetch at once.
    QString name = m_strName;
    QMetaObject::invokeMethod(this, [this, name] {
        m_bBusy = false;
        emit fetched(name);
    }, Qt::QueuedConnection);
}
