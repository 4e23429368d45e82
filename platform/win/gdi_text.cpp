// Fonts and text.
//
// Implements: CreateFontA, CreateFontIndirectA, GetTextMetricsA,
// GetTextFaceA, Set/GetTextColor, Set/GetBkColor, SetBkMode, Set/
// GetTextAlign, GetTextExtentPoint32A, TextOutA, ExtTextOutA, DrawTextA.
// Leaves out: font width, escapement and orientation (the font is upright
// at its natural width), TA_UPDATECP, DT_WORDBREAK and DT_EXPANDTABS.
//
// A logical font becomes a QFont through the system's font matching
// (fontconfig: "Arial" finds its metric-compatible face). Text is laid out
// glyph by glyph with no kerning or ligatures, as the classic text calls do:
// a string is as wide as the sum of its characters. A negative height is the
// character (em) height in pixels, a positive one the cell height (ascent
// plus descent). Antialiased text is grey-level, never sub-pixel.
#include "platform/win/internal/application.h"
#include "platform/win/internal/gdi_impl.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace rbwin {
namespace {

// Builds Qt fonts from logical font descriptions, then measures and paints text on a device
// context's image. A call looks up the context, takes its selected font and derives a TextLayout,
// which both measuring and drawing use so that their widths agree. Drawing calls turn alignment
// into a top-left cell corner, ask BeginTarget for the image, paint through drawRun and hand the
// changed rectangle to EndTarget. Colours, background mode and alignment live in the device
// context, so a setter affects the text calls that come after it.
QString toQString(LPCSTR text, int length) {
    if (!text)
        return QString();
    // A negative length asks for the text up to its NUL; DrawTextA passes its length straight
    // through and relies on this.
    if (length < 0)
        length = (int)std::strlen(text);
    return QString::fromLocal8Bit(text, length);
}

// Pairs the font's metrics with the rounded cell size. Alignment, background fill and line spacing
// all take ascent and height from here, which keeps them on the same pixel rows.
struct TextLayout {
    QFontMetrics metrics;
    int ascent;
    int height;

    // Each character advances the pen by a whole number of pixels, as the
    // classic text calls do, so a string is as wide as its characters.
    int advance(const QString& s) const {
        // Characters are measured singly, not as a whole string, because drawRun moves its pen by
        // these same steps. Measuring the string in one go could give a different width from the
        // one drawn.
        int w = 0;
        for (QChar c : s)
            w += metrics.horizontalAdvance(c);
        return w;
    }
};

// The height is the sum of two values already rounded up, so it agrees with tmHeight from
// GetTextMetricsA.
TextLayout layoutFor(Font* f) {
    int ascent, descent;
    CellMetrics(f->qfont, &ascent, &descent);
    return {QFontMetrics(f->qfont), ascent, ascent + descent};
}

// Removes "&" mnemonic markers ("&&" is a literal "&"); `underline` gets the
// index of the marked character or -1.
QString stripPrefix(const QString& s, int* underline) {
    // "Save &As" becomes "Save As" with underline 5, while "A&&B" becomes "A&B" with underline -1.
    // An "&" at the very end has nothing to mark and stays in the text.
    QString r;
    *underline = -1;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 1 < s.size()) {
            ++i;
            // The first marker wins and later ones are just removed. The index is the length of
            // the result so far, so it counts in the stripped text and not in the source string.
            if (s[i] != '&' && *underline < 0)
                *underline = (int)r.size();
        }
        r += s[i];
    }
    return r;
}

// Draws one run of text with its top-left cell corner at (x, top).
QRect drawRun(QImage* img, DeviceContext* dc, Font* f, int x, int top, const QString& text,
              const QRect* clip, bool opaqueCell, int underline) {
    // Returns the full cell even when a clip cuts the drawing down, so callers can join the
    // results into one changed area. An underline of -1 means that no character is marked.
    TextLayout L = layoutFor(f);
    int width = L.advance(text);
    QRect cell(x, top, width, L.height);
    QPainter p(img);
    // The clip is set before the background fill, so it limits the cell colour as well as the
    // glyphs.
    if (clip)
        p.setClipRect(*clip);
    if (opaqueCell)
        p.fillRect(cell, ToQColor(dc->bkColour));
    p.setRenderHint(QPainter::TextAntialiasing, !(f->qfont.styleStrategy() & QFont::NoAntialias));
    p.setFont(f->qfont);
    p.setPen(ToQColor(dc->textColour));
    // Text is placed by its baseline, hence top plus ascent. The pen moves by the same rounded
    // advance that TextLayout::advance sums, so the last glyph ends where the measured width says.
    int pen = x;
    for (QChar c : text) {
        p.drawText(QPoint(pen, top + L.ascent), QString(c));
        pen += L.metrics.horizontalAdvance(c);
    }
    // The mnemonic line starts after the width of the characters before it. Both its distance
    // below the baseline and its thickness are at least one pixel, so it stays visible with small
    // fonts.
    if (underline >= 0 && underline < text.size()) {
        int ux = x + L.advance(text.left(underline));
        int uw = L.advance(text.mid(underline, 1));
        int uy = top + L.ascent + std::max(1, L.metrics.underlinePos());
        p.fillRect(QRect(ux, uy, uw, std::max(1, L.metrics.lineWidth())), ToQColor(dc->textColour));
    }
    return cell;
}

} // namespace

// Rounds both parts up so that no glyph row is lost: 12.3 becomes 13. The small subtraction keeps
// floating-point noise from adding a row, so 12.0000001 stays 12.
void CellMetrics(const QFont& font, int* ascent, int* descent) {
    QFontMetricsF m(font);
    *ascent = (int)std::ceil(m.ascent() - 1e-6);
    *descent = (int)std::ceil(m.descent() - 1e-6);
}

// Translates a LOGFONTA field by field. The pixel size comes last because the positive-height case
// measures the font, and that needs the family, weight and style already in place.
QFont MakeQFont(const LOGFONTA& lf) {
    EnsureApplication();
    // The logical dialog faces name no installed font; they mean the
    // standard sans-serif face, which here is the metric-compatible one.
    static bool substituted = [] {
        // The static initialiser runs this once per process; later fonts reuse the registered
        // substitutions.
        for (const char* logical : {"MS Shell Dlg", "MS Shell Dlg 2", "MS Sans Serif"})
            QFont::insertSubstitution(logical, "Liberation Sans");
        return true;
    }();
    (void)substituted;
    // The name may fill the whole array without a terminator, so the scan is bounded by
    // LF_FACESIZE.
    QString face = QString::fromLocal8Bit(lf.lfFaceName, (int)strnlen(lf.lfFaceName, LF_FACESIZE));
    QFont f;
    if (!face.isEmpty())
        f.setFamily(face);
    // The family sits in the high four bits and the pitch in the low ones, hence the mask. The
    // hint guides font matching when the named face is not found.
    f.setStyleHint((lf.lfPitchAndFamily & 0xF0) == FF_ROMAN    ? QFont::Serif
                   : (lf.lfPitchAndFamily & 0xF0) == FF_MODERN ? QFont::Monospace
                                                               : QFont::SansSerif);
    // A weight of 0 means "don't care" and becomes normal, 400. Other values are clamped to 1 to
    // 1000, the range Qt accepts.
    int weight = lf.lfWeight == 0 ? FW_NORMAL : std::clamp<LONG>(lf.lfWeight, 1, 1000);
    f.setWeight(QFont::Weight(weight));
    f.setItalic(lf.lfItalic != 0);
    f.setUnderline(lf.lfUnderline != 0);
    f.setStrikeOut(lf.lfStrikeOut != 0);
    f.setKerning(false);
    int aa = lf.lfQuality == NONANTIALIASED_QUALITY
                 ? QFont::NoAntialias
                 : (QFont::PreferAntialias | QFont::NoSubpixelAntialias);
    f.setStyleStrategy(QFont::StyleStrategy(aa | QFont::PreferNoShaping));
    LONG h = lf.lfHeight;
    // The sign selects the meaning of the height: -16 gives a pixel size of 16 directly.
    if (h < 0) {
        f.setPixelSize(std::clamp<LONG>(-h, 1, 2000));
    } else if (h > 0) {
        // A cell height: scale the em size so that ascent plus descent fits.
        int wanted = std::clamp<LONG>(h, 1, 2000);
        // Sets a trial size equal to the wanted cell height, measures the resulting cell and
        // scales down in proportion. With 20 wanted and a trial cell of 23, the size becomes 20 *
        // 20 / 23 = 17. The division truncates, which leans towards a cell that is slightly too
        // small.
        f.setPixelSize(wanted);
        int ascent, descent;
        CellMetrics(f, &ascent, &descent);
        int cell = std::max(1, ascent + descent);
        f.setPixelSize(std::max(1, (int)((long long)wanted * wanted / cell)));
    } else {
        // A height of 0 asks for a default size.
        f.setPixelSize(16);
    }
    return f;
}

} // namespace rbwin

using namespace rbwin;

HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation, int weight,
                         DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                         DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                         DWORD pitchAndFamily, LPCSTR faceName) {
    // Zero-initialising the structure leaves the face name empty when faceName is null, and
    // MakeQFont then sets no family.
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = (BYTE)(italic != 0);
    lf.lfUnderline = (BYTE)(underline != 0);
    lf.lfStrikeOut = (BYTE)(strikeOut != 0);
    lf.lfCharSet = (BYTE)charSet;
    lf.lfOutPrecision = (BYTE)outPrecision;
    lf.lfClipPrecision = (BYTE)clipPrecision;
    lf.lfQuality = (BYTE)quality;
    lf.lfPitchAndFamily = (BYTE)pitchAndFamily;
    if (faceName) {
        // Copies at most 31 characters. strncpy adds no terminator when it reaches that limit, so
        // the last byte is set explicitly.
        std::strncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
        lf.lfFaceName[LF_FACESIZE - 1] = 0;
    }
    return CreateFontIndirectA(&lf);
}

HFONT WINAPI CreateFontIndirectA(const LOGFONTA* font) {
    if (!font)
        return nullptr;
    // The font object keeps its own copy of the description beside the QFont, so the caller's
    // structure may go away after the call. The copy's name is terminated by force because a
    // caller may have filled all 32 bytes.
    auto f = std::make_unique<Font>();
    f->logFont = *font;
    f->logFont.lfFaceName[LF_FACESIZE - 1] = 0;
    f->qfont = MakeQFont(f->logFont);
    return ToHandle<HFONT>(RegisterObject(std::move(f)));
}

BOOL WINAPI GetTextMetricsA(HDC dc, LPTEXTMETRICA tm) {
    DeviceContext* c = Lookup<DeviceContext>(dc);
    if (!c || !tm)
        return FALSE;
    Font* f = SelectedFont(c);
    QFontMetrics m(f->qfont);
    std::memset(tm, 0, sizeof *tm);
    int ascent, descent;
    CellMetrics(f->qfont, &ascent, &descent);
    tm->tmAscent = ascent;
    tm->tmDescent = descent;
    tm->tmHeight = tm->tmAscent + tm->tmDescent;
    // Internal leading is the part of the cell beyond the em size: a cell of 19 with a pixel size
    // of 16 gives 3. It is held at 0 when the cell is smaller than the em.
    tm->tmInternalLeading = std::max(0, tm->tmHeight - f->qfont.pixelSize());
    tm->tmExternalLeading = std::max(0, m.leading());
    tm->tmAveCharWidth = m.averageCharWidth();
    tm->tmMaxCharWidth = m.maxWidth();
    tm->tmWeight = f->qfont.weight();
    tm->tmDigitizedAspectX = 96;
    tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = 32;
    tm->tmLastChar = 255;
    tm->tmDefaultChar = '?';
    tm->tmBreakChar = ' ';
    tm->tmItalic = f->qfont.italic();
    tm->tmUnderlined = f->qfont.underline();
    tm->tmStruckOut = f->qfont.strikeOut();
    // Bit 0 set means a variable-pitch font; 4 is an outline (TrueType) font.
    tm->tmPitchAndFamily = (BYTE)((QFontInfo(f->qfont).fixedPitch() ? 0 : 1) | 4);
    tm->tmCharSet = DEFAULT_CHARSET;
    return TRUE;
}

int WINAPI GetTextFaceA(HDC dc, int count, LPSTR faceName) {
    DeviceContext* c = Lookup<DeviceContext>(dc);
    if (!c)
        return 0;
    // Reports the family that was actually matched, which can differ from the name the font was
    // created with.
    QByteArray family = QFontInfo(SelectedFont(c)->qfont).family().toLocal8Bit();
    // Without a buffer the result is the size needed, terminator included. With one, the result is
    // the number of characters copied, terminator excluded.
    if (!faceName)
        return (int)family.size() + 1;
    if (count <= 0)
        return 0;
    // One byte is kept for the terminator: with a count of 5, "Arial" is cut to "Aria" and 4 is
    // returned.
    int n = std::min<int>((int)family.size(), count - 1);
    std::memcpy(faceName, family.constData(), (size_t)n);
    faceName[n] = 0;
    return n;
}

COLORREF WINAPI SetTextColor(HDC dc, COLORREF color) {
    DeviceContext* c = Lookup<DeviceContext>(dc);
    if (!c)
        return CLR_INVALID;
    COLORREF previous = c->textColour;
    // Dropping the top byte also ensures that a colour set here can't equal CLR_INVALID, which the
    // getter returns for a bad context.
    c->textColour = color & 0x00FFFFFFu;
    return previous;
}

COLORREF WINAPI GetTextColor(HDC dc) {
    DeviceContext* c = Lookup<DeviceContext>(dc);
    return c ? c->textColour : CLR_INVALID;
}

COLORREF WINAPI SetBkColor(HDC dc, COLORREF color) {
    DeviceContext* c = Lookup<DeviceContext>(dc);
    if (!c)
        return CLR_INVALID;
    COLORREF previous = c->bkColour;
    c->bkColour = color & 0x00FFFFFFu;
    return previous;
}

COLORREF WINAPI GetBkColor(HDC dc) {
    DeviceContext* c = Lookup<DeviceContext>(dc);
    return c ? c->bkColour : CLR_INVALID;
}

int WINAPI SetBkMode(HDC dc, int mode) {
    DeviceContext* c = Lookup<DeviceContext>(dc);
    // Both valid modes are non-zero, so a result of 0 clearly signals failure. An unknown mode
    // leaves the current one in place.
    if (!c || (mode != OPAQUE && mode != TRANSPARENT))
        return 0;
    int previous = c->bkMode;
    c->bkMode = mode;
    return previous;
}

UINT WINAPI SetTextAlign(HDC dc, UINT align) {
    DeviceContext* c = Lookup<DeviceContext>(dc);
    if (!c)
        return GDI_ERROR;
    UINT previous = c->textAlign;
    // The flags are stored unchecked; ExtTextOutA decodes them when it draws.
    c->textAlign = align;
    return previous;
}

UINT WINAPI GetTextAlign(HDC dc) {
    DeviceContext* c = Lookup<DeviceContext>(dc);
    return c ? c->textAlign : GDI_ERROR;
}

BOOL WINAPI GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, LPSIZE size) {
    DeviceContext* c = Lookup<DeviceContext>(dc);
    // Null text is accepted with a length of 0, which gives a width of 0 and the full cell height.
    if (!c || !size || length < 0 || (!text && length > 0))
        return FALSE;
    TextLayout L = layoutFor(SelectedFont(c));
    size->cx = L.advance(toQString(text, length));
    size->cy = L.height;
    return TRUE;
}

BOOL WINAPI TextOutA(HDC dc, int x, int y, LPCSTR text, int length) {
    // The length is raised to 0 before the cast, since a negative value would turn into a huge
    // unsigned count.
    return ExtTextOutA(dc, x, y, 0, nullptr, text, (UINT)std::max(0, length), nullptr);
}

BOOL WINAPI ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text,
                        UINT length, const INT* dx) {
    DeviceContext* c = Lookup<DeviceContext>(dc);
    if (!c || (!text && length > 0))
        return FALSE;
    QImage* img = BeginTarget(c);
    if (!img)
        return FALSE;
    Font* f = SelectedFont(c);
    TextLayout L = layoutFor(f);
    QString s = toQString(text, (int)length);
    // With dx the caller's spacing defines the width, and alignment uses that sum: {10, 12, 8}
    // makes a run 30 pixels wide whatever the font's own advances are.
    int width = 0;
    if (dx)
        for (UINT i = 0; i < length; ++i)
            width += dx[i];
    else
        width = L.advance(s);

    // Reference point to the cell's top-left corner.
    UINT horizontal = c->textAlign & (TA_LEFT | TA_RIGHT | TA_CENTER);
    // TA_CENTER (6) contains the bit of TA_RIGHT (2), so the masked value is compared as a whole.
    // Testing single bits would take centred text for right-aligned text.
    if (horizontal == TA_RIGHT)
        x -= width;
    else if (horizontal == TA_CENTER)
        x -= width / 2;
    UINT vertical = c->textAlign & TA_BASELINE;
    // TA_BASELINE (24) likewise contains TA_BOTTOM (8), so it is compared first. With y = 100,
    // ascent 13 and height 16, top is 87 for baseline, 84 for bottom and 100 otherwise.
    int top = vertical == TA_BASELINE ? y - L.ascent : vertical == TA_BOTTOM ? y - L.height : y;

    QRect changed(x, top, width, L.height);
    QRect clipRect;
    if (rect)
        clipRect = QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    // This fill doesn't depend on the text, so a call with length 0 can be used just to paint a
    // rectangle in the background colour.
    if ((options & ETO_OPAQUE) && rect) {
        // The painter must be gone before drawRun opens its own, because Qt allows one active
        // painter per image. The block's scope ends it in time.
        QPainter p(img);
        p.fillRect(clipRect, ToQColor(c->bkColour));
        changed |= clipRect;
    }
    const QRect* clip = (options & ETO_CLIPPED) && rect ? &clipRect : nullptr;
    bool opaqueCell = c->bkMode == OPAQUE;
    if (dx) {
        if (opaqueCell) {
            QPainter p(img);
            if (clip)
                p.setClipRect(*clip);
            p.fillRect(changed, ToQColor(c->bkColour));
        }
        int pen = x;
        for (UINT i = 0; i < length; ++i) {
            // The background is already down, so drawRun is told not to fill cells. Filling per
            // character would paint over any part of the previous glyph that reaches past its
            // advance.
            drawRun(img, c, f, pen, top, s.mid((int)i, 1), clip, false, -1);
            pen += dx[i];
        }
    } else if (length > 0) {
        drawRun(img, c, f, x, top, s, clip, opaqueCell, -1);
    }
    EndTarget(c, changed);
    return TRUE;
}

int WINAPI DrawTextA(HDC dc, LPCSTR text, int length, LPRECT rect, UINT format) {
    DeviceContext* c = Lookup<DeviceContext>(dc);
    if (!c || !rect || (!text && length != 0))
        return 0;
    Font* f = SelectedFont(c);
    TextLayout L = layoutFor(f);
    QString all = toQString(text, length);

    // Lines and their mnemonic underlines.
    QStringList raw;
    // Each line-break character becomes its own space, so "a\r\nb" turns into "a  b" with two
    // spaces.
    if (format & DT_SINGLELINE)
        raw << QString(all).replace('\r', ' ').replace('\n', ' ');
    else
        raw = all.split('\n');
    std::vector<QString> lines;
    std::vector<int> underlines;
    int widest = 0;
    for (QString line : raw) {
        // Splitting at "\n" leaves the "\r" of a "\r\n" pair at the end of the line; it is removed
        // so that it is neither measured nor drawn.
        if (line.endsWith('\r'))
            line.chop(1);
        int u = -1;
        if (!(format & DT_NOPREFIX))
            line = stripPrefix(line, &u);
        lines.push_back(line);
        underlines.push_back(u);
        widest = std::max(widest, L.advance(line));
    }
    // Empty text still counts as one line, because the split yields one empty string. A break at
    // the end of the text adds an empty line too.
    int textHeight = (int)lines.size() * L.height;

    // Measuring returns before BeginTarget, so it never touches the image. The left and top edges
    // stay as given and only right and bottom move.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + widest;
        rect->bottom = rect->top + textHeight;
        return textHeight;
    }
    int top = rect->top;
    // Vertical placement applies to single-line text; several lines start at the top of the
    // rectangle. For a rectangle from 10 to 50 and a height of 16, centring gives 10 + (40 - 16) /
    // 2 = 22.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            top = rect->top + (rect->bottom - rect->top - L.height) / 2;
        else if (format & DT_BOTTOM)
            top = rect->bottom - L.height;
    }
    QImage* img = BeginTarget(c);
    if (!img)
        return 0;
    QRect box(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    const QRect* clip = (format & DT_NOCLIP) ? nullptr : &box;
    QRect changed;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Lines are aligned one by one, each by its own width, so centred lines of different
        // length get different left edges.
        int w = L.advance(lines[i]);
        int x = rect->left;
        if (format & DT_CENTER)
            x = rect->left + (rect->right - rect->left - w) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - w;
        changed |= drawRun(img, c, f, x, top + (int)i * L.height, lines[i], clip,
                           c->bkMode == OPAQUE, underlines[i]);
    }
    EndTarget(c, changed);
    // For these formats the result runs from the top of the rectangle to the bottom of the text.
    // In the example above that is 12 + 16 = 28.
    if (format & (DT_VCENTER | DT_BOTTOM))
        return top - rect->top + textHeight;
    return textHeight;
}
