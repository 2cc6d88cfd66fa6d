/*
 * Reads QR codes out of pictures, either handed in directly or taken from the camera. Camera
 * frames arrive through the video sink of the screen's output, are thinned out and decoded on a
 * worker thread, and the result returns to the scanner's own thread to be emitted. The running
 * flag is checked at both ends of that path, so a decode that outlasts stop() reports nothing.
 */
#include "code_scanner.h"

#include <QCamera>
#include <QDateTime>
#include <QFutureWatcher>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtConcurrent>

#include <ZXing/ReadBarcode.h>

QStringList CodeScanner::decode(const QImage &image)
{
    if (image.isNull())
        return {};
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // The view only points at the pixels, so `gray` must outlive it. The row stride is passed
    // because QImage pads rows to four bytes: a picture 101 wide takes 104 bytes a row.
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    QStringList texts;
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints))
        if (result.isValid())
            texts << QString::fromStdWString(result.text());
    return texts;
}

void ImageCodeScanner::feed(const QImage &image)
{
    if (!m_running)
        return;
    const QStringList codes = decode(image);
    if (!codes.isEmpty())
        Q_EMIT detected(codes);
}

CameraCodeScanner::CameraCodeScanner(QObject *parent)
    : CodeScanner(parent)
{
}

CameraCodeScanner::~CameraCodeScanner()
{
    if (m_camera)
        m_camera->stop();
}

bool CameraCodeScanner::available() const { return !QMediaDevices::videoInputs().isEmpty(); }

void CameraCodeScanner::setVideoOutput(QObject *output)
{
    if (m_videoOutput == output)
        return;
    m_videoOutput = output;
    Q_EMIT videoOutputChanged();
    // start() also rewires the sink, so calling it again moves a running camera to the new output.
    if (m_running)
        start();
}

void CameraCodeScanner::start()
{
    // Set even when no camera is found, so that a later change of output tries again.
    m_running = true;
    if (!available())
        return;
    if (!m_camera) {
        m_camera = std::make_unique<QCamera>(QMediaDevices::defaultVideoInput());
        m_session = std::make_unique<QMediaCaptureSession>();
        m_session->setCamera(m_camera.get());
    }
    QVideoSink *sink = m_videoOutput ? m_videoOutput->property("videoSink").value<QVideoSink *>() : nullptr;
    if (sink != m_sink) {
        if (m_sink)
            disconnect(m_sink, nullptr, this, nullptr);
        m_sink = sink;
        m_session->setVideoSink(sink);
        if (sink)
            connect(sink, &QVideoSink::videoFrameChanged, this, &CameraCodeScanner::onFrame);
    }
    m_camera->start();
}

void CameraCodeScanner::stop()
{
    m_running = false;
    if (m_camera)
        m_camera->stop();
}

void CameraCodeScanner::onFrame(const QVideoFrame &frame)
{
    // About four pictures a second are plenty to find a code held up to the camera.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // With the last decode at 1000, a frame at 1200 is dropped and one at 1250 is taken, unless a
    // decode is still running.
    if (!m_running || m_decoding || now - m_lastDecode < 250)
        return;
    m_lastDecode = now;
    m_decoding = true;
    const QImage image = frame.toImage();
    auto *watcher = new QFutureWatcher<QStringList>(this);
    connect(watcher, &QFutureWatcher<QStringList>::finished, this, [this, watcher] {
        m_decoding = false;
        const QStringList codes = watcher->result();
        watcher->deleteLater();
        if (m_running && !codes.isEmpty())
            Q_EMIT detected(codes);
    });
    // The worker holds its own copy of the image and touches no member. The future is set after
    // the connect, so its end cannot be missed.
    watcher->setFuture(QtConcurrent::run([image] { return decode(image); }));
}
