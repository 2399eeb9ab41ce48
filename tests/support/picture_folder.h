#pragma once

// A temporary folder that a test of the open-picture dialog or of its preview fills with
// pictures and other files of its own.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace crossfade::test {

class PictureFolder {
public:
    PictureFolder() { EXPECT_TRUE(m_folder.isValid()); }

    QString Path() const { return QDir(m_folder.path()).absolutePath(); }
    QString PathOf(const QString& name) const { return QDir(Path()).absoluteFilePath(name); }

    void AddPicture(const QString& name, QSize size, const char* format) const
    {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(qRgb(40, 120, 200));
        EXPECT_TRUE(picture.save(PathOf(name), format)) << name.toStdString();
    }

    void AddFile(const QString& name, const QByteArray& bytes) const
    {
        QFile file(PathOf(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.write(bytes);
    }

    void AddFolder(const QString& name) const { EXPECT_TRUE(QDir(Path()).mkdir(name)); }

private:
    QTemporaryDir m_folder;
};

}  // namespace crossfade::test
