#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QCamera;
class QMediaCaptureSession;
class QVideoSink;
class QVideoFrame;

// What the camera screen needs of a barcode scanner: a picture to show, the codes it reads (each
// detection a list of raw texts), and stop and start. The camera one is the program's; tests feed
// pictures to an ImageCodeScanner.
class CodeScanner : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A scanner comes from C++")
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
public:
    using QObject::QObject;

    // A camera is there to scan with.
    virtual bool available() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;

    // The QR codes in `image`, as raw texts (empty when there are none).
    static QStringList decode(const QImage &image);

Q_SIGNALS:
    void availableChanged();
    void detected(const QStringList &codes);
};

// Reads codes from the pictures it is handed while started.
class ImageCodeScanner : public CodeScanner
{
    Q_OBJECT
public:
    using CodeScanner::CodeScanner;
    bool available() const override { return true; }
    void start() override { m_running = true; }
    void stop() override { m_running = false; }
    bool running() const { return m_running; }
    // Decodes `image` and reports what it holds (nothing while stopped or when it holds no code).
    void feed(const QImage &image);

private:
    bool m_running = false;
};

// The system's default camera through Qt Multimedia. The screen's VideoOutput shows its picture
// (`videoOutput`); a few frames a second are decoded off the event loop.
class CameraCodeScanner : public CodeScanner
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *videoOutput READ videoOutput WRITE setVideoOutput NOTIFY videoOutputChanged)
public:
    explicit CameraCodeScanner(QObject *parent = nullptr);
    ~CameraCodeScanner() override;

    bool available() const override;
    void start() override;
    void stop() override;

    QObject *videoOutput() const { return m_videoOutput; }
    void setVideoOutput(QObject *output);

Q_SIGNALS:
    void videoOutputChanged();

private:
    void onFrame(const QVideoFrame &frame);

    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QMediaCaptureSession> m_session;
    QPointer<QObject> m_videoOutput;
    QPointer<QVideoSink> m_sink;
    bool m_running = false;
    bool m_decoding = false; // one frame at a time
    qint64 m_lastDecode = 0;
};
