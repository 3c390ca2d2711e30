// The sample game's pictures: the backgrounds, the gallery's pictures and
// thumbnail sheets, the town map of the image-map choice and the characters.
#include "tools/samplegen/canvas.h"
#include "tools/samplegen/samplegen.h"

#include <cstdint>

namespace {

void Stars(CCanvas& c, int count, unsigned seed, int maxY) {
    for (int k = 0; k < count; ++k) {
        seed = seed * 1103515245u + 12345u;
        const int x = int((seed >> 8) % unsigned(c.Width));
        seed = seed * 1103515245u + 12345u;
        const int y = int((seed >> 8) % unsigned(maxY));
        const double r = 0.8 + (seed >> 4) % 3 * 0.5;
        c.Ellipse(x, y, r, r, Rgba{255, 255, 230, 230});
    }
}

void Hill(CCanvas& c, double baseY, double amp, double freq, Rgba colour) {
    for (int i = 0; i < c.Width; ++i) {
        const double top = baseY - amp * std::sin(i * freq + 0.7);
        for (int j = int(top); j < c.Height; ++j) c.Blend(i, j, colour, j == int(top) ? 0.5 : 1);
    }
}

// A picture scaled down (nearest pixel) into a thumbnail cell of a sheet.
void Thumbnail(CCanvas& sheet, int cell, const CCanvas& from, double light, Rgba rim) {
    const int x0 = 8 + 88 * (cell % 4), y0 = 8 + 72 * (cell / 4);
    for (int j = 0; j < 60; ++j)
        for (int i = 0; i < 80; ++i) {
            const BYTE* p = &from.Pixels[(size_t(j * 600 / 60) * from.Width + i * 800 / 80) * 4];
            sheet.Put(x0 + i, y0 + j,
                      Rgba{int(p[0] * light), int(p[1] * light), int(p[2] * light), 255});
        }
    if (rim.A) sheet.Frame(x0, y0, 80, 60, 2, rim);
}

// The gallery's tall picture: the night sky over the hill (CgStarsa, the
// upper half) and the three friends on the hill under it (CgStarsb), with
// the whole as one picture (CgStars) for its thumbnail; and the thumbnail
// sheets of gallery page 1 (cgthm00E the normal look, cgthm00A the hovered),
// whose second row starts with the town.
bool Gallery(const std::string& plain, const CCanvas& room, const CCanvas& sky,
             const CCanvas& night, const CCanvas& town) {
    CCanvas whole(800, 1200);
    whole.VerticalGradient(0, 0, 800, 1200, Rgba{2, 4, 20, 255}, Rgba{40, 36, 90, 255});
    Stars(whole, 600, 23, 900);
    for (int k = 0; k < 9; ++k)
        for (int t = 0; t < 80; ++t)
            whole.Ellipse(60 + k * 80 + t * 2, 80 + k * 70 + t, 1.5, 1.5,
                          Rgba{255, 250, 200, 255 - t * 3});
    Hill(whole, 960, 40, 0.006, Rgba{12, 36, 24, 255});
    for (int k = 0; k < 3; ++k) {
        const double cx = 300 + 100 * k;
        whole.Ellipse(cx, 900, 18, 20, Rgba{6, 10, 16, 255});
        whole.Trapezoid(cx, 916, 1000, 20, 56, Rgba{6, 10, 16, 255});
    }
    CCanvas upper(800, 600), lower(800, 600), small(800, 600);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            std::memcpy(&upper.Pixels[(size_t(y) * 800 + x) * 4],
                        &whole.Pixels[(size_t(y) * 800 + x) * 4], 4);
            std::memcpy(&lower.Pixels[(size_t(y) * 800 + x) * 4],
                        &whole.Pixels[(size_t(y + 600) * 800 + x) * 4], 4);
            std::memcpy(&small.Pixels[(size_t(y) * 800 + x) * 4],
                        &whole.Pixels[(size_t(y * 2) * 800 + x) * 4], 4);
        }
    CCanvas normal(360, 296), hovered(360, 296);
    const CCanvas* cells[5] = {&room, &small, &sky, &night, &town};
    for (int c = 0; c < 5; ++c) {
        Thumbnail(normal, c, *cells[c], 0.75, Rgba{0, 0, 0, 0});
        Thumbnail(hovered, c, *cells[c], 1.0, Rgba{255, 230, 160, 255});
    }
    for (CCanvas* c : {&upper, &lower, &small, &normal, &hovered})
        ForOpaqueDraw(*c, 0, 0, c->Width, c->Height);
    return WriteMrl(plain + "/CgStars.mrl", small, 0) &&
           WriteMrl(plain + "/CgStarsa.mrl", upper, 0) &&
           WriteMrl(plain + "/CgStarsb.mrl", lower, 0) &&
           WriteMrl(plain + "/cgthm00E.mrl", normal, 0) &&
           WriteMrl(plain + "/cgthm00A.mrl", hovered, 0);
}

// The town in the afternoon: an orange sky over a row of houses, the street
// and the shopping street's sign board (the script writes its name on it).
// Its band rows (600-615) are the warm light of a passing train's windows.
CCanvas TownPicture() {
    CCanvas town(800, 616);
    town.VerticalGradient(0, 0, 800, 430, Rgba{250, 170, 100, 255}, Rgba{255, 230, 180, 255});
    const Rgba walls[3] = {{236, 224, 200, 255}, {210, 180, 150, 255}, {226, 206, 170, 255}};
    const Rgba roofs[3] = {{150, 50, 40, 255}, {80, 90, 110, 255}, {120, 70, 50, 255}};
    for (int k = 0; k < 6; ++k) {
        const int x = 10 + k * 132, top = 230 + (k % 2) * 30;
        town.Fill(x, top, 120, 430 - top, walls[k % 3]);
        town.Trapezoid(x + 60, top - 50, top, 10, 136, roofs[k % 3]);
        town.Fill(x + 20, top + 30, 30, 30, Rgba{120, 160, 200, 255});
        town.Fill(x + 70, top + 30, 30, 30, Rgba{120, 160, 200, 255});
        town.Fill(x + 44, 380, 32, 50, Rgba{110, 70, 40, 255});
    }
    town.VerticalGradient(0, 430, 800, 170, Rgba{160, 150, 140, 255}, Rgba{120, 110, 104, 255});
    for (int x = 0; x < 800; x += 80) town.Fill(x, 520, 40, 6, Rgba{235, 235, 225, 255});
    town.Fill(30, 30, 300, 60, Rgba{96, 64, 40, 255});
    town.Frame(30, 30, 300, 60, 4, Rgba{60, 40, 24, 255});
    town.Fill(0, 600, 800, 16, Rgba{255, 200, 110, 110});
    return town;
}

// The town map of the image-map choice: three places on paper, each in a
// 200 x 160 cell. Look 0 is the map itself (the shortcut only pencilled in),
// 1 the highlight under the mouse (a gold rim), 2 the pressed look.
constexpr int MapCellW = 200, MapCellH = 160;
const int MapCells[3][2] = {{60, 90}, {300, 40}, {540, 130}};

void MapCell(CCanvas& c, int x, int y, int place, int look) {
    const Rgba fill = look == 1   ? Rgba{255, 246, 206, 255}
                      : look == 2 ? Rgba{214, 192, 146, 255}
                                  : Rgba{240, 228, 192, 255};
    const Rgba rim = look == 1   ? Rgba{236, 170, 30, 255}
                     : look == 2 ? Rgba{170, 60, 40, 255}
                                 : Rgba{150, 120, 80, 255};
    c.Fill(x, y, MapCellW, MapCellH, fill);
    c.Frame(x, y, MapCellW, MapCellH, look ? 5 : 2, rim);
    const double cx = x + MapCellW / 2.0;
    if (place == 0) { // the sweet shop: a small house with a red roof
        c.Fill(int(cx) - 40, y + 60, 80, 50, Rgba{236, 226, 206, 255});
        c.Trapezoid(cx, y + 24, y + 60, 8, 100, Rgba{196, 50, 40, 255});
        c.Fill(int(cx) - 12, y + 80, 24, 30, Rgba{110, 70, 40, 255});
    } else if (place == 1) { // the shrine: a red gate
        c.Fill(int(cx) - 56, y + 26, 112, 12, Rgba{200, 44, 30, 255});
        c.Fill(int(cx) - 44, y + 46, 88, 8, Rgba{200, 44, 30, 255});
        c.Fill(int(cx) - 40, y + 38, 10, 72, Rgba{200, 44, 30, 255});
        c.Fill(int(cx) + 30, y + 38, 10, 72, Rgba{200, 44, 30, 255});
    } else { // the shortcut: a dotted path up to a star
        for (int k = 0; k < 8; ++k)
            c.Ellipse(x + 30 + k * 18, y + 104 - k * 9, 4, 4,
                      look ? Rgba{90, 60, 40, 255} : Rgba{160, 140, 110, 255});
        c.Ellipse(x + 170, y + 30, 12, 12, Rgba{240, 190, 40, look ? 255 : 120});
    }
    static const char* const names[3] = {"\x91\xca\x89\xd9\x8e\x71\x89\xae", // 駄菓子屋
                                         "\x90\x5f\x8e\xd0",                 // 神社
                                         "\x8b\xdf\x93\xb9"};                // 近道
    CLabelFont font(24);
    font.Centre(c, x, y + 118, MapCellW, 30, names[place],
                look || place != 2 ? Rgba{70, 44, 30, 255} : Rgba{150, 130, 100, 255});
}

// The map background, its highlight and pressed sheets (MapHi, MapPush: the
// three places side by side) and the shrine at dusk.
bool TownMap(const std::string& plain, const std::string& packed) {
    CCanvas map(800, 616);
    map.VerticalGradient(0, 0, 800, 600, Rgba{232, 216, 172, 255}, Rgba{220, 200, 150, 255});
    map.Fill(0, 330, 800, 26, Rgba{120, 170, 220, 255}); // the river
    map.Fill(380, 0, 22, 600, Rgba{170, 150, 120, 255}); // the main street
    map.Fill(0, 270, 800, 14, Rgba{170, 150, 120, 255}); // the road along the river
    for (int k = 0; k < 3; ++k) MapCell(map, MapCells[k][0], MapCells[k][1], k, 0);
    {
        CLabelFont font(32);
        font.Draw(map, 600, 20, "\x90\xaf\x8c\xa9\x92\xac", Rgba{90, 56, 36, 255}); // 星見町
    }
    map.Fill(0, 600, 800, 16, Rgba{255, 255, 255, 60});
    CCanvas high(3 * MapCellW, MapCellH), press(3 * MapCellW, MapCellH);
    for (int k = 0; k < 3; ++k) {
        MapCell(high, k * MapCellW, 0, k, 1);
        MapCell(press, k * MapCellW, 0, k, 2);
    }
    CCanvas shrine(800, 616);
    shrine.VerticalGradient(0, 0, 800, 600, Rgba{110, 70, 140, 255}, Rgba{250, 150, 90, 255});
    Hill(shrine, 330, 30, 0.01, Rgba{30, 60, 40, 255});
    shrine.Trapezoid(400, 420, 600, 60, 300, Rgba{150, 146, 140, 255});
    shrine.Fill(280, 150, 240, 26, Rgba{200, 40, 30, 255});
    shrine.Fill(300, 200, 200, 16, Rgba{200, 40, 30, 255});
    shrine.Fill(320, 176, 24, 360, Rgba{200, 40, 30, 255});
    shrine.Fill(456, 176, 24, 360, Rgba{200, 40, 30, 255});
    shrine.Fill(0, 600, 800, 16, Rgba{255, 255, 255, 60});
    for (CCanvas* c : {&map, &high, &press, &shrine}) ForOpaqueDraw(*c, 0, 0, c->Width, c->Height);
    return WriteMrl(plain + "/BgMap.mrl", map, 0) && WriteMrl(plain + "/MapHi.mrl", high, 0) &&
           WriteMrl(plain + "/MAPPUSH.MRL", press, 0) &&
           WriteMrl(packed + "/BgShrine.mrl", shrine, 0);
}

// A standing figure with a transparent surround: hair, face, dress.
void Figure(CCanvas& c, Rgba hair, Rgba dress, int longHair) {
    const double cx = c.Width / 2.0;
    const Rgba skin{250, 220, 195, 255};
    if (longHair) c.Trapezoid(cx, 60, 250, 150, 170, hair);
    c.Trapezoid(cx, 180, 500, 90, 250, dress);
    c.Trapezoid(cx, 170, 200, 40, 60, skin);
    c.Ellipse(cx, 110, 70, 80, skin);
    c.Ellipse(cx, 70, 78, 48, hair);
    c.Ellipse(cx - 25, 120, 7, 10, Rgba{40, 30, 60, 255});
    c.Ellipse(cx + 25, 120, 7, 10, Rgba{40, 30, 60, 255});
    c.Ellipse(cx, 160, 12, 4, Rgba{220, 100, 110, 255});
}

} // namespace

bool Backgrounds(const std::string& plain, const std::string& packed) {
    // The title: night sky, stars, a hill and the title in large glyphs.
    CCanvas title(800, 616);
    title.VerticalGradient(0, 0, 800, 600, Rgba{8, 10, 40, 255}, Rgba{70, 40, 110, 255});
    Stars(title, 220, 7, 420);
    Hill(title, 470, 40, 0.006, Rgba{20, 24, 50, 255});
    title.Fill(0, 600, 800, 16, Rgba{30, 30, 60, 255});
    {
        CLabelFont big(64);
        // "星降る丘の約束"
        const char* name = "\x90\xaf\x8d\x7e\x82\xe9\x8b\x75\x82\xcc\x96\xf1\x91\xa9";
        big.Centre(title, 4, 164, 800, 64, name, Rgba{0, 0, 0, 160});
        big.Centre(title, 0, 160, 800, 64, name, Rgba{255, 225, 140, 255});
    }
    // The room: warm wall, floor, a window with the day outside.
    CCanvas room(800, 616);
    room.VerticalGradient(0, 0, 800, 420, Rgba{200, 160, 110, 255}, Rgba{170, 120, 80, 255});
    room.VerticalGradient(0, 420, 800, 180, Rgba{110, 70, 40, 255}, Rgba{80, 50, 30, 255});
    room.VerticalGradient(520, 60, 220, 200, Rgba{120, 190, 250, 255}, Rgba{200, 230, 255, 255});
    room.Frame(516, 56, 228, 208, 8, Rgba{240, 235, 220, 255});
    room.Fill(626, 56, 8, 208, Rgba{240, 235, 220, 255});
    room.Fill(0, 600, 800, 16, Rgba{255, 255, 255, 60});
    // The sky: a bright day with clouds over the hill.
    CCanvas sky(800, 616);
    sky.VerticalGradient(0, 0, 800, 600, Rgba{60, 140, 230, 255}, Rgba{190, 225, 255, 255});
    for (int k = 0; k < 6; ++k) {
        const double cx = 80 + k * 130, cy = 90 + (k % 3) * 50;
        sky.Ellipse(cx, cy, 60, 24, Rgba{255, 255, 255, 230});
        sky.Ellipse(cx + 30, cy - 14, 40, 22, Rgba{255, 255, 255, 230});
    }
    Hill(sky, 460, 50, 0.005, Rgba{70, 150, 70, 255});
    sky.Fill(0, 600, 800, 16, Rgba{255, 255, 255, 80});
    // The hill at night: the falling stars.
    CCanvas night(800, 616);
    night.VerticalGradient(0, 0, 800, 600, Rgba{4, 6, 24, 255}, Rgba{30, 30, 80, 255});
    Stars(night, 320, 11, 440);
    for (int k = 0; k < 5; ++k)
        for (int t = 0; t < 60; ++t)
            night.Ellipse(150 + k * 120 + t * 2, 60 + k * 30 + t, 1.5, 1.5,
                          Rgba{255, 255, 200, 255 - t * 4});
    Hill(night, 480, 30, 0.008, Rgba{10, 30, 20, 255});
    night.Fill(0, 600, 800, 16, Rgba{120, 160, 255, 90});

    CCanvas town = TownPicture();

    if (!Gallery(plain, room, sky, night, town) || !TownMap(plain, packed)) return false;
    for (CCanvas* c : {&title, &room, &sky, &night, &town})
        ForOpaqueDraw(*c, 0, 0, c->Width, c->Height);
    return WriteMrl(plain + "/Title.mrl", title, 0) && WriteMrl(packed + "/BgRoom.mrl", room, 0) &&
           WriteMrl(packed + "/BGSKY.MRL", sky, 0) && WriteMrl(packed + "/bgnight.mrl", night, 0) &&
           WriteMrl(packed + "/BgTown.MRL", town, 0);
}

bool Characters(const std::string& plain) {
    CCanvas aoi(300, 500), haru(300, 500);
    Figure(aoi, Rgba{40, 50, 120, 255}, Rgba{50, 110, 220, 255}, 1);
    Figure(haru, Rgba{120, 60, 30, 255}, Rgba{220, 60, 60, 255}, 0);
    return WriteMrl(plain + "/ChAoi.MRL", aoi, 1) && WriteMrl(plain + "/chHaru.mrl", haru, 1);
}
