#pragma once

// An 8-bit RGB picture in memory, read from and written to PNG files with libpng's simplified interface.
// Shared by the Wine scope capture and its checker.

#include "../../tests/gui/ScopePictureColours.h"

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

struct RgbPicture
{
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes; // rows top to bottom, 3 bytes a pixel

    RgbPicture() = default;
    RgbPicture (int w, int h) : width (w), height (h), bytes ((size_t) w * (size_t) h * 3, 0) {}

    scopepicture::Rgb at (int x, int y) const
    {
        const auto* p = &bytes[((size_t) y * (size_t) width + (size_t) x) * 3];
        return { p[0], p[1], p[2] };
    }

    void set (int x, int y, scopepicture::Rgb c)
    {
        auto* p = &bytes[((size_t) y * (size_t) width + (size_t) x) * 3];
        p[0] = (std::uint8_t) c.red;
        p[1] = (std::uint8_t) c.green;
        p[2] = (std::uint8_t) c.blue;
    }

    bool contains (const scopepicture::Area& a) const
    {
        return a.x >= 0 && a.y >= 0 && a.right() <= width && a.bottom() <= height;
    }

    /** Reads any PNG as RGB; false (with libpng's message in error) if it cannot. */
    bool load (const std::string& file, std::string& error)
    {
        png_image image {};
        image.version = PNG_IMAGE_VERSION;
        if (png_image_begin_read_from_file (&image, file.c_str()) == 0)
        {
            error = file + ": " + image.message;
            return false;
        }
        image.format = PNG_FORMAT_RGB;
        *this = RgbPicture ((int) image.width, (int) image.height);
        if (png_image_finish_read (&image, nullptr, bytes.data(), 0, nullptr) == 0)
        {
            error = file + ": " + image.message;
            png_image_free (&image);
            return false;
        }
        return true;
    }

    bool save (const std::string& file, std::string& error) const
    {
        png_image image {};
        image.version = PNG_IMAGE_VERSION;
        image.width = (png_uint_32) width;
        image.height = (png_uint_32) height;
        image.format = PNG_FORMAT_RGB;
        if (png_image_write_to_file (&image, file.c_str(), 0, bytes.data(), 0, nullptr) == 0)
        {
            error = file + ": " + image.message;
            return false;
        }
        return true;
    }
};
