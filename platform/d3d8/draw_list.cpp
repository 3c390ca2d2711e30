#include "platform/d3d8/draw_list.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

void PixelRect::Unite(const PixelRect& other) {
    if (other.Empty()) return;
    if (Empty()) {
        *this = other;
        return;
    }
    Left = std::min(Left, other.Left);
    Top = std::min(Top, other.Top);
    Right = std::max(Right, other.Right);
    Bottom = std::max(Bottom, other.Bottom);
}

PixelRect PixelRect::Intersect(const PixelRect& other) const {
    PixelRect r;
    r.Left = std::max(Left, other.Left);
    r.Top = std::max(Top, other.Top);
    r.Right = std::min(Right, other.Right);
    r.Bottom = std::min(Bottom, other.Bottom);
    if (r.Empty()) r = PixelRect();
    return r;
}

bool DrawList::Same(const DrawRecord& a, const DrawList& otherList, const DrawRecord& b) const {
    if (std::memcmp(&a.Key, &b.Key, sizeof a.Key) != 0) return false;
    if (a.Key.Kind != DrawRecordDraw) return true;
    const size_t bytes = static_cast<size_t>(a.Key.VertexCount) * 24;
    return std::memcmp(Vertices.data() + a.VertexOffset, otherList.Vertices.data() + b.VertexOffset,
                       bytes) == 0;
}

bool DrawList::StartsWithFullClear(int targetWidth, int targetHeight) const {
    if (Records.empty()) return false;
    const DrawKey& k = Records.front().Key;
    return k.Kind == DrawRecordClear && k.ClearRect[0] <= 0 && k.ClearRect[1] <= 0 &&
           k.ClearRect[2] >= targetWidth && k.ClearRect[3] >= targetHeight;
}

void DrawList::DropTextures() {
    for (DrawRecord& r : Records)
        if (r.Texture) {
            r.Texture->Release();
            r.Texture = nullptr;
        }
}

void DrawList::Reset() {
    DropTextures();
    Records.clear();
    Vertices.clear();
}

namespace {

long long Area(const PixelRect& r) {
    return r.Empty() ? 0 : static_cast<long long>(r.Right - r.Left) * (r.Bottom - r.Top);
}

PixelRect United(PixelRect a, const PixelRect& b) {
    a.Unite(b);
    return a;
}

} // namespace

void DamageRects::Add(PixelRect r) {
    if (r.Empty()) return;
    // Every rectangle that overlaps r joins it; the union may overlap others
    // that r did not, so the search starts again.
    for (int i = 0; i < Count;) {
        if (Rects[i].Intersect(r).Empty()) {
            ++i;
            continue;
        }
        r.Unite(Rects[i]);
        Rects[i] = Rects[--Count];
        i = 0;
    }
    if (Count < MaxRects) {
        Rects[Count++] = r;
        return;
    }
    // Full: r joins the held one whose union with it adds the least area.
    int best = 0;
    long long bestGrowth = -1;
    for (int i = 0; i < Count; ++i) {
        const long long growth = Area(United(Rects[i], r)) - Area(Rects[i]);
        if (bestGrowth < 0 || growth < bestGrowth) {
            bestGrowth = growth;
            best = i;
        }
    }
    const PixelRect merged = United(Rects[best], r);
    Rects[best] = Rects[--Count];
    Add(merged);
}

void DamageRects::Add(const DamageRects& other) {
    for (int i = 0; i < other.Count; ++i) Add(other.Rects[i]);
}

PixelRect DamageRects::Bounds() const {
    PixelRect b;
    for (int i = 0; i < Count; ++i) b.Unite(Rects[i]);
    return b;
}

bool DamageRects::Meets(const PixelRect& r) const {
    for (int i = 0; i < Count; ++i)
        if (!Rects[i].Intersect(r).Empty()) return true;
    return false;
}

namespace {

// The quad's corners in target pixels (rows from the top); false when one
// lies at or behind the eye or is not finite.
bool QuadCorners(const float wvp[16], const float pixelStep[2], const unsigned char* vertices,
                 unsigned stride, int targetWidth, int targetHeight, float x[4], float y[4]) {
    for (unsigned i = 0; i < 4; ++i) {
        float v[3];
        std::memcpy(v, vertices + static_cast<size_t>(i) * stride, sizeof v);
        float p[4];
        for (int j = 0; j < 4; ++j)
            p[j] = v[0] * wvp[j] + v[1] * wvp[4 + j] + v[2] * wvp[8 + j] + wvp[12 + j];
        if (!(p[3] > 1e-6f) || !std::isfinite(p[0]) || !std::isfinite(p[1])) return false;
        x[i] = (p[0] / p[3] + pixelStep[0] + 1.0f) * 0.5f * targetWidth;
        y[i] = (-p[1] / p[3] + pixelStep[1] + 1.0f) * 0.5f * targetHeight;
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return false;
    }
    // Square: the left and right edges vertical, the top and bottom level.
    const float tolerance = 1.0f / 1024;
    return std::fabs(x[0] - x[2]) <= tolerance && std::fabs(x[1] - x[3]) <= tolerance &&
           std::fabs(y[0] - y[1]) <= tolerance && std::fabs(y[2] - y[3]) <= tolerance;
}

} // namespace

namespace {

// The pixels where a and b, equal but for their texture's version, can
// differ: where the texels changed since b's version land; false when that
// is not known.
bool VersionDamage(const DrawList& now, const DrawRecord& a, const DrawList& before,
                   const DrawRecord& b, int targetW, int targetH, ChangedTexelsFn changed,
                   DamageRects* out) {
    if (!changed || a.Key.Kind != DrawRecordDraw || a.Key.TextureSerial == 0 ||
        a.Key.TextureSerial != b.Key.TextureSerial || a.Key.TextureVersion <= b.Key.TextureVersion)
        return false;
    DrawKey key = b.Key;
    key.TextureVersion = a.Key.TextureVersion;
    if (std::memcmp(&key, &a.Key, sizeof key) != 0) return false;
    const size_t bytes = static_cast<size_t>(a.Key.VertexCount) * 24;
    const unsigned char* vertices = now.Vertices.data() + a.VertexOffset;
    if (std::memcmp(vertices, before.Vertices.data() + b.VertexOffset, bytes) != 0) return false;
    // Stage states 6 and 7 address u and v.
    auto bounded = [](std::uint32_t mode) {
        return mode == D3DTADDRESS_CLAMP || mode == D3DTADDRESS_BORDER;
    };
    if (a.Key.Primitive != GL_TRIANGLE_STRIP || a.Key.VertexCount != 4 ||
        !bounded(a.Key.Stage[6]) || !bounded(a.Key.Stage[7]))
        return false;
    DamageRects texels;
    int texW = 0, texH = 0;
    if (!changed(a, b.Key.TextureVersion, &texels, &texW, &texH)) return false;
    PixelRect bounds = United(a.Bounds, b.Bounds);
    DamageRects pixels;
    for (int i = 0; i < texels.Count; ++i) {
        PixelRect area;
        if (!QuadTexelArea(a.Key.Wvp, a.Key.PixelStep, vertices, 24, targetW, targetH, texW, texH,
                           texels.Rects[i], &area))
            return false;
        pixels.Add(area.Intersect(bounds));
    }
    out->Add(pixels);
    return true;
}

// 1 when no pixel centre of [first, last) along one axis of a quad from p0
// (texture coordinate t0) to p1 (t1) lies near an edge between texels of a
// texture of size texels: point sampling then takes the same texel however
// the rasteriser steps the coordinate there.
bool CentresClearOfTexelEdges(float p0, float p1, float t0, float t1, int size, int first,
                              int last) {
    const double scale = (static_cast<double>(t1) - t0) / (static_cast<double>(p1) - p0) * size;
    for (int c = first; c < last; ++c) {
        const double s = (static_cast<double>(t0) * size) + (c + 0.5 - p0) * scale;
        if (std::fabs(s - std::floor(s + 0.5)) < 1.0 / 256) return false;
    }
    return true;
}

// 1 when r draws the same pixels clipped to any rectangle as it does whole:
// a clear, an untextured draw of one colour, or a point-sampled quad of one
// colour square to the target whose pixel centres all lie clear of texel
// edges. Mesa's software rasteriser steps colours and texture coordinates
// across a rectangle from where the clipped rectangle starts, so an
// interpolated colour, a filtered texture or a centre on a texel edge may
// round differently at a few pixels under another clip.
bool SameUnderAnyClip(const DrawList& list, const DrawRecord& r, int targetW, int targetH) {
    const DrawKey& k = r.Key;
    if (k.Kind != DrawRecordDraw) return true;
    const unsigned char* v = list.Vertices.data() + r.VertexOffset;
    std::uint32_t first, colour;
    std::memcpy(&first, v + 12, sizeof first);
    for (unsigned i = 1; i < k.VertexCount; ++i) {
        std::memcpy(&colour, v + static_cast<size_t>(i) * 24 + 12, sizeof colour);
        if (colour != first) return false;
    }
    if (k.TextureSerial == 0) return true;
    // Stage states 10 and 11 are the magnification and minification filters.
    D3DSURFACE_DESC desc;
    if (!r.Texture || r.Texture->GetLevelDesc(0, &desc) < 0 || k.Primitive != GL_TRIANGLE_STRIP ||
        k.VertexCount != 4 || k.Stage[10] != D3DTEXF_POINT || k.Stage[11] != D3DTEXF_POINT)
        return false;
    float x[4], y[4];
    if (!QuadCorners(k.Wvp, k.PixelStep, v, 24, targetW, targetH, x, y)) return false;
    float u[4], t[4];
    for (int i = 0; i < 4; ++i) {
        std::memcpy(&u[i], v + static_cast<size_t>(i) * 24 + 16, sizeof u[i]);
        std::memcpy(&t[i], v + static_cast<size_t>(i) * 24 + 20, sizeof t[i]);
    }
    if (u[0] != u[2] || u[1] != u[3] || t[0] != t[1] || t[2] != t[3] || x[0] == x[1] ||
        y[0] == y[2])
        return false;
    return CentresClearOfTexelEdges(x[0], x[1], u[0], u[1], static_cast<int>(desc.Width),
                                    r.Bounds.Left, r.Bounds.Right) &&
           CentresClearOfTexelEdges(y[0], y[2], t[0], t[2], static_cast<int>(desc.Height),
                                    r.Bounds.Top, r.Bounds.Bottom);
}

} // namespace

DamageRects DrawListDamage(const DrawList& now, const DrawList& before, int targetW, int targetH,
                           ChangedTexelsFn changed) {
    const size_t n = now.Records.size(), m = before.Records.size();
    size_t head = 0;
    while (head < n && head < m && now.Same(now.Records[head], before, before.Records[head]))
        ++head;
    size_t tail = 0;
    while (tail < n - head && tail < m - head &&
           now.Same(now.Records[n - 1 - tail], before, before.Records[m - 1 - tail]))
        ++tail;
    DamageRects damage;
    const size_t nowMiddle = n - head - tail, beforeMiddle = m - head - tail;
    if (nowMiddle == beforeMiddle) {
        // Records at the same place that differ; an equal pair has the same
        // effect on every pixel.
        for (size_t i = head; i < head + nowMiddle; ++i) {
            const DrawRecord& a = now.Records[i];
            const DrawRecord& b = before.Records[i];
            if (now.Same(a, before, b) ||
                VersionDamage(now, a, before, b, targetW, targetH, changed, &damage))
                continue;
            damage.Add(a.Bounds);
            damage.Add(b.Bounds);
        }
    } else {
        for (size_t i = head; i < n - tail; ++i) damage.Add(now.Records[i].Bounds);
        for (size_t i = head; i < m - tail; ++i) damage.Add(before.Records[i].Bounds);
    }
    // A record that damage meets and that could round differently under a
    // clip of a part of it is redrawn whole, as a whole frame draws it.
    for (size_t i = 0; i < head; ++i)
        now.Records[i].SameUnderClip = before.Records[i].SameUnderClip;
    for (size_t i = 0; i < tail; ++i)
        now.Records[n - 1 - i].SameUnderClip = before.Records[m - 1 - i].SameUnderClip;
    for (bool grown = true; grown && !damage.Empty();) {
        grown = false;
        for (const DrawRecord& r : now.Records) {
            if (r.Bounds.Empty() || !damage.Meets(r.Bounds)) continue;
            bool inside = false;
            for (int i = 0; i < damage.Count && !inside; ++i)
                inside = RectInside(r.Bounds, damage.Rects[i]);
            if (inside) continue;
            if (r.SameUnderClip < 0)
                r.SameUnderClip = SameUnderAnyClip(now, r, targetW, targetH) ? 1 : 0;
            if (r.SameUnderClip) continue;
            damage.Add(r.Bounds);
            grown = true;
        }
    }
    return damage;
}

PixelRect DrawBounds(const float wvp[16], const float pixelStep[2], const unsigned char* vertices,
                     unsigned count, unsigned stride, int targetWidth, int targetHeight) {
    PixelRect whole{0, 0, targetWidth, targetHeight};
    if (count == 0) return PixelRect();
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (unsigned i = 0; i < count; ++i) {
        float v[3];
        std::memcpy(v, vertices + static_cast<size_t>(i) * stride, sizeof v);
        float p[4];
        for (int j = 0; j < 4; ++j)
            p[j] = v[0] * wvp[j] + v[1] * wvp[4 + j] + v[2] * wvp[8 + j] + wvp[12 + j];
        if (!(p[3] > 1e-6f) || !std::isfinite(p[0]) || !std::isfinite(p[1])) return whole;
        // As the vertex shader places it: x right, rows down from the top.
        const float x = (p[0] / p[3] + pixelStep[0] + 1.0f) * 0.5f * targetWidth;
        const float y = (-p[1] / p[3] + pixelStep[1] + 1.0f) * 0.5f * targetHeight;
        if (!std::isfinite(x) || !std::isfinite(y)) return whole;
        if (i == 0) {
            minX = maxX = x;
            minY = maxY = y;
        } else {
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    // Outside the target on any side: nothing is touched.
    if (maxX < -2.0f || maxY < -2.0f || minX > targetWidth + 2.0f || minY > targetHeight + 2.0f)
        return PixelRect();
    PixelRect r;
    r.Left = static_cast<int>(std::floor(std::max(minX, -2.0f))) - 1;
    r.Top = static_cast<int>(std::floor(std::max(minY, -2.0f))) - 1;
    r.Right = static_cast<int>(std::ceil(std::min(maxX, targetWidth + 2.0f))) + 1;
    r.Bottom = static_cast<int>(std::ceil(std::min(maxY, targetHeight + 2.0f))) + 1;
    return r.Intersect(whole);
}

bool QuadTexelArea(const float wvp[16], const float pixelStep[2], const unsigned char* vertices,
                   unsigned stride, int targetWidth, int targetHeight, int texW, int texH,
                   const PixelRect& texels, PixelRect* area) {
    float x[4], y[4];
    if (!QuadCorners(wvp, pixelStep, vertices, stride, targetWidth, targetHeight, x, y))
        return false;
    float u[4], v[4];
    for (unsigned i = 0; i < 4; ++i) {
        std::memcpy(&u[i], vertices + static_cast<size_t>(i) * stride + 16, sizeof u[i]);
        std::memcpy(&v[i], vertices + static_cast<size_t>(i) * stride + 20, sizeof v[i]);
    }
    if (u[0] != u[2] || u[1] != u[3] || v[0] != v[1] || v[2] != v[3] || u[0] == u[1] ||
        v[0] == v[2] || !std::isfinite(u[0] + u[1] + v[0] + v[2]))
        return false;
    if (texels.Empty()) {
        *area = PixelRect();
        return true;
    }
    // Target position along one axis of a texture coordinate, and the span
    // of one texel there.
    auto span = [](float p0, float p1, float t0, float t1, int size, int from, int to, float lo,
                   float hi, int* start, int* end) {
        const float scale = (p1 - p0) / (t1 - t0);
        const float a = p0 + (static_cast<float>(from) / size - t0) * scale;
        const float b = p0 + (static_cast<float>(to) / size - t0) * scale;
        const float margin = std::fabs(scale) / size + 1.0f;
        const float first = std::clamp(std::min(a, b) - margin, lo, hi);
        const float last = std::clamp(std::max(a, b) + margin, lo, hi);
        *start = static_cast<int>(std::floor(first));
        *end = static_cast<int>(std::ceil(last));
    };
    PixelRect r;
    span(x[0], x[1], u[0], u[1], texW, texels.Left, texels.Right, -4.0f, targetWidth + 4.0f,
         &r.Left, &r.Right);
    span(y[0], y[2], v[0], v[2], texH, texels.Top, texels.Bottom, -4.0f, targetHeight + 4.0f,
         &r.Top, &r.Bottom);
    *area = r.Intersect(PixelRect{0, 0, targetWidth, targetHeight});
    return true;
}

namespace {

// One axis of QuadTexelCopy: the quad from p0 to p1 in target pixels, with
// texture coordinates t0 and t1 there, over a texture of size texels and a
// target of limit pixels. The pixels it covers are [*first, *end) and the
// texel sampled at pixel k is k + *offset. False when a pixel centre lies
// near an edge or a sample near a texel edge (rounding could then decide),
// or when the texels do not follow the pixels one to one.
bool TexelAxis(float p0, float p1, float t0, float t1, int size, int limit, int* first, int* end,
               int* offset) {
    if (!(p1 > p0) || !(std::fabs(p0) < 1e6f) || !(std::fabs(p1) < 1e6f)) return false;
    // Far beyond the rasteriser's sub-pixel snapping and the float error of
    // the interpolated coordinates.
    const double margin = 1.0 / 64;
    auto clear = [&](double edge) {
        const double centre = std::floor(edge - 0.5) + 0.5; // the centre at or below the edge
        return edge - centre >= margin && centre + 1.0 - edge >= margin;
    };
    if (!clear(p0) || !clear(p1)) return false;
    int a = static_cast<int>(std::ceil(p0 - 0.5));
    int b = static_cast<int>(std::ceil(p1 - 0.5));
    a = std::clamp(a, 0, limit);
    b = std::clamp(b, 0, limit);
    *first = a;
    *end = b;
    *offset = 0;
    if (b <= a) return true;
    const double scale = (static_cast<double>(t1) - t0) / (static_cast<double>(p1) - p0);
    // The texel coordinate at pixel k's centre, less k: linear in k, so the
    // two ends bound it.
    auto shift = [&](int k) { return (t0 + (k + 0.5 - p0) * scale) * size - k; };
    const double s0 = shift(a), s1 = shift(b - 1);
    const double n = std::floor(s0);
    if (std::floor(s1) != n) return false;
    for (double f : {s0, s1})
        if (f - n < margin || n + 1.0 - f < margin) return false;
    *offset = static_cast<int>(n);
    return a + *offset >= 0 && b + *offset <= size;
}

} // namespace

bool QuadTexelCopy(const float wvp[16], const float pixelStep[2], const unsigned char* vertices,
                   unsigned stride, int targetWidth, int targetHeight, int texW, int texH,
                   PixelRect* pixels, int* dx, int* dy) {
    float x[4], y[4];
    if (!QuadCorners(wvp, pixelStep, vertices, stride, targetWidth, targetHeight, x, y))
        return false;
    // One depth: the texture coordinates are interpolated without
    // perspective.
    float w[4];
    for (unsigned i = 0; i < 4; ++i) {
        float v[3];
        std::memcpy(v, vertices + static_cast<size_t>(i) * stride, sizeof v);
        w[i] = v[0] * wvp[3] + v[1] * wvp[7] + v[2] * wvp[11] + wvp[15];
    }
    if (w[1] != w[0] || w[2] != w[0] || w[3] != w[0]) return false;
    float u[4], v[4];
    for (unsigned i = 0; i < 4; ++i) {
        std::memcpy(&u[i], vertices + static_cast<size_t>(i) * stride + 16, sizeof u[i]);
        std::memcpy(&v[i], vertices + static_cast<size_t>(i) * stride + 20, sizeof v[i]);
    }
    if (u[0] != u[2] || u[1] != u[3] || v[0] != v[1] || v[2] != v[3] ||
        !std::isfinite(u[0] + u[1] + v[0] + v[2]))
        return false;
    // Corners 0 and 1 are the top edge's, 0 and 2 the left edge's.
    PixelRect r;
    if (!TexelAxis(std::max(x[0], x[2]), std::min(x[1], x[3]), u[0], u[1], texW, targetWidth,
                   &r.Left, &r.Right, dx) ||
        !TexelAxis(std::max(y[0], y[1]), std::min(y[2], y[3]), v[0], v[2], texH, targetHeight,
                   &r.Top, &r.Bottom, dy))
        return false;
    // The two edges of each side lie within QuadCorners' tolerance: both
    // must give the same pixels.
    PixelRect outer;
    int ox, oy;
    if (!TexelAxis(std::min(x[0], x[2]), std::max(x[1], x[3]), u[0], u[1], texW, targetWidth,
                   &outer.Left, &outer.Right, &ox) ||
        !TexelAxis(std::min(y[0], y[1]), std::max(y[2], y[3]), v[0], v[2], texH, targetHeight,
                   &outer.Top, &outer.Bottom, &oy) ||
        std::memcmp(&outer, &r, sizeof r) != 0 || ox != *dx || oy != *dy)
        return false;
    *pixels = r.Empty() ? PixelRect() : r;
    return true;
}

bool QuadPartVertices(const float wvp[16], const float pixelStep[2], const unsigned char* vertices,
                      unsigned stride, int targetWidth, int targetHeight, int texW, int texH,
                      int dx, int dy, const PixelRect& part, unsigned char* out) {
    float x[4], y[4];
    if (!QuadCorners(wvp, pixelStep, vertices, stride, targetWidth, targetHeight, x, y) ||
        x[1] == x[0] || y[2] == y[0])
        return false;
    float v0[3], v1[3], v2[3];
    std::memcpy(v0, vertices, sizeof v0);
    std::memcpy(v1, vertices + stride, sizeof v1);
    std::memcpy(v2, vertices + 2 * static_cast<size_t>(stride), sizeof v2);
    // The transform is affine over the quad (one depth), so a position a
    // fraction of the way along the top edge and down the left edge lands
    // that fraction of the way across the pixels.
    const double across[2] = {(part.Left - static_cast<double>(x[0])) / (x[1] - x[0]),
                              (part.Right - static_cast<double>(x[0])) / (x[1] - x[0])};
    const double down[2] = {(part.Top - static_cast<double>(y[0])) / (y[2] - y[0]),
                            (part.Bottom - static_cast<double>(y[0])) / (y[2] - y[0])};
    const float u[2] = {static_cast<float>(static_cast<double>(part.Left + dx) / texW),
                        static_cast<float>(static_cast<double>(part.Right + dx) / texW)};
    const float v[2] = {static_cast<float>(static_cast<double>(part.Top + dy) / texH),
                        static_cast<float>(static_cast<double>(part.Bottom + dy) / texH)};
    // The corners in the strip's order: top left, top right, bottom left,
    // bottom right.
    for (int corner = 0; corner < 4; ++corner) {
        const int right = corner & 1, bottom = corner >> 1;
        unsigned char* o = out + static_cast<size_t>(corner) * stride;
        float p[3];
        for (int j = 0; j < 3; ++j)
            p[j] = static_cast<float>(v0[j] + across[right] * (v1[j] - v0[j]) +
                                      down[bottom] * (v2[j] - v0[j]));
        std::memcpy(o, p, sizeof p);
        std::memcpy(o + 12, vertices + 12, 4);
        std::memcpy(o + 16, &u[right], sizeof u[right]);
        std::memcpy(o + 20, &v[bottom], sizeof v[bottom]);
    }
    return true;
}

PixelRect QuadCoverage(const float wvp[16], const float pixelStep[2], const unsigned char* vertices,
                       unsigned stride, int targetWidth, int targetHeight) {
    float x[4], y[4];
    if (!QuadCorners(wvp, pixelStep, vertices, stride, targetWidth, targetHeight, x, y))
        return PixelRect();
    const float left = std::max(std::min(x[0], x[1]), std::min(x[2], x[3]));
    const float right = std::min(std::max(x[0], x[1]), std::max(x[2], x[3]));
    const float top = std::max(std::min(y[0], y[2]), std::min(y[1], y[3]));
    const float bottom = std::min(std::max(y[0], y[2]), std::max(y[1], y[3]));
    // Pixel centres lie at half-integers here; the margin is far beyond the
    // rasteriser's sub-pixel snapping.
    const float margin = 1.0f / 64;
    const float lo = -4.0f, hiX = targetWidth + 4.0f, hiY = targetHeight + 4.0f;
    PixelRect r;
    r.Left = static_cast<int>(std::ceil(std::clamp(left - 0.5f + margin, lo, hiX)));
    r.Right = static_cast<int>(std::floor(std::clamp(right - 0.5f - margin, lo, hiX))) + 1;
    r.Top = static_cast<int>(std::ceil(std::clamp(top - 0.5f + margin, lo, hiY)));
    r.Bottom = static_cast<int>(std::floor(std::clamp(bottom - 0.5f - margin, lo, hiY))) + 1;
    return r.Intersect(PixelRect{0, 0, targetWidth, targetHeight});
}

bool RectInside(const PixelRect& a, const PixelRect& b) {
    if (a.Empty()) return true;
    return !b.Empty() && a.Left >= b.Left && a.Top >= b.Top && a.Right <= b.Right &&
           a.Bottom <= b.Bottom;
}
