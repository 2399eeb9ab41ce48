#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace crossfade {

// The preview pane of the open-picture dialog: the picture a path names, shrunk to fit a
// small box, above its size in pixels written as " (640x480)", or "(None)" when there is no
// picture to show (nothing chosen, a folder, a missing file, a file the loader cannot read).
class TPicturePreview : public QWidget {
    Q_OBJECT

public:
    // Reads the picture at `path`. A loader that cannot show the file throws or returns a
    // null image; the preview shows "(None)" either way.
    using Loader = std::function<QImage(const QString& path)>;

    // The box the picture is fitted into, in pixels.
    static constexpr int kBoxSide = 150;

    explicit TPicturePreview(QWidget* parent = nullptr);

    // An empty loader puts back the default, ReadPictureWithQt.
    void SetLoader(Loader loader);

    // Shows the picture at `path`, or "(None)". Connected straight to the file dialog's
    // signal, so nothing may leave it: whatever the loader throws means "(None)".
    void ShowFile(const QString& path) noexcept;

    // What the user sees: the size text, and the picture as drawn (null for "(None)").
    QString Text() const;
    const QImage& ShownPicture() const noexcept { return m_shown; }

    // The size text for a picture of `size`: " (640x480)", width first, with the leading blank.
    static QString SizeText(QSize size);
    static QString NoPictureText();

    // The size a picture takes in the box: its own when it fits, else shrunk on its longer
    // side to the box's, keeping its proportions (the other side truncated, at least 1).
    static QSize FittedSize(QSize pictureSize);

    // The default loader: decodes with Qt's own image readers, null when they cannot.
    static QImage ReadPictureWithQt(const QString& path);

private:
    void ShowNothing();

    Loader m_loader;
    QImage m_shown;
    QLabel* m_pictureLabel;
    QLabel* m_textLabel;
};

}  // namespace crossfade
