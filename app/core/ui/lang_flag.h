// A country flag picture, and the flag of a content language.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

class QSvgRenderer;

namespace tessaro {

// The 4:3 flag of a lower-case country code, `width` logical units wide, with rounded corners
// and a faint border; a plain raised box when there is no such flag.
class Flag : public QWidget {
public:
    Flag(const QString& code, double width, QWidget* parent = nullptr);
    ~Flag() override;
    QString code() const { return code_; }
    bool hasPicture() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString code_;
    double width_;
    std::unique_ptr<QSvgRenderer> svg_;
};

// The flag of a language tag, named by its full name (tooltip and accessibility label).
class LangFlag : public Flag {
public:
    LangFlag(const QString& tag, double width, QWidget* parent = nullptr);
    QString tag() const { return tag_; }

private:
    QString tag_;
};

}  // namespace tessaro
