#pragma once

#include <QSize>

// A widget that asks its layout for a given natural width or height (or
// both) instead of the one Qt would compute; -1 keeps Qt's.
template <class Base>
class RequestedSize : public Base {
  public:
    using Base::Base;

    void request_size(int width, int height) {
        width_ = width;
        height_ = height;
        this->updateGeometry();
    }

    QSize sizeHint() const override {
        QSize size = Base::sizeHint();
        if (width_ >= 0) {
            size.setWidth(width_);
        }
        if (height_ >= 0) {
            size.setHeight(height_);
        }
        return size;
    }

  private:
    int width_ = -1;
    int height_ = -1;
};
