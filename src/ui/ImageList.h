#pragma once

#include <QIcon>
#include <QObject>
#include <vector>

// Two 16 x 16 pictures for the toolbar: 0 Connect, 1 Disconnect.
class TImageList final : public QObject
{
    Q_OBJECT

public:
    explicit TImageList(QObject* parent);
    QIcon Picture(int index) const;
    int Count() const noexcept { return static_cast<int>(FPictures.size()); }

private:
    std::vector<QIcon> FPictures;
};
