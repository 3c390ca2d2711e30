// The shaders and the GL state of the Direct3D 8 layer: the stage programs
// and the rasteriser of recorded draws.
#include "platform/d3d8/pipeline.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// GlStateCache's blend factors while the blend is the constant alpha's.
constexpr DWORD FadeBlend = 0xFFFFFFFFu;

// The program that outputs the texel alone.
constexpr StageProgram TexelAlone{
    true,          D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1,
    D3DTA_TEXTURE, D3DTA_DIFFUSE,     true,          true,          false};

// PixelStep is one over the target's size, and clip space is two units wide, so one step is half a
// pixel: on a 640 wide target 1/640 of the 2 units that span 640 pixels. It is multiplied by w so
// that the division by w leaves the shift the same at every depth.
const char* const VertexShaderSource = R"(#version 330 core
layout(location = 0) in vec3 Position;
layout(location = 1) in vec4 Colour;
layout(location = 2) in vec2 TexCoord;
uniform mat4 WorldViewProjection;
uniform vec2 PixelStep; // 1 / target width, 1 / target height
out vec4 Diffuse;
out vec2 Uv;
void main() {
    vec4 p = WorldViewProjection * vec4(Position, 1.0);
    // Direct3D samples pixel centres at integer coordinates, GL at half
    // integers: shift by half a pixel. Row 0 of every target is the top row,
    // so y is mirrored. Depth 0..w becomes GL's -w..w.
    gl_Position = vec4(p.x + p.w * PixelStep.x, -p.y + p.w * PixelStep.y, 2.0 * p.z - p.w, p.w);
    Diffuse = Colour;
    Uv = TexCoord;
}
)";

// Any argument other than the texture reads as the diffuse colour, which is also what
// D3DTA_CURRENT means in the first stage.
std::string StageArgument(DWORD argument) {
    return argument == D3DTA_TEXTURE ? "texel" : "diffuse";
}

std::string StageOperation(DWORD op, DWORD arg1, DWORD arg2) {
    switch (op) {
    case D3DTOP_SELECTARG1:
        return StageArgument(arg1);
    case D3DTOP_SELECTARG2:
        return StageArgument(arg2);
    case D3DTOP_MODULATE:
        return StageArgument(arg1) + " * " + StageArgument(arg2);
    default:
        return "diffuse"; // disabled
    }
}

// Builds the program text from the flags. WhiteDiffuse wins over UniformDiffuse, so a white draw
// needs neither the uniform nor the varying. Without a texture the texel is white, and a modulate
// then yields the diffuse alone.
std::string FragmentShaderSource(const StageProgram& s) {
    std::string source = "#version 330 core\n";
    if (!s.WhiteDiffuse)
        source += s.UniformDiffuse ? "uniform vec4 DiffuseColour;\n" : "in vec4 Diffuse;\n";
    source += "in vec2 Uv;\nuniform sampler2D Stage0;\nout vec4 Result;\nvoid main() {\n";
    source += s.WhiteDiffuse     ? "    const vec4 diffuse = vec4(1.0);\n"
              : s.UniformDiffuse ? "    vec4 diffuse = DiffuseColour;\n"
                                 : "    vec4 diffuse = Diffuse;\n";
    source +=
        s.Textured ? "    vec4 texel = texture(Stage0, Uv);\n" : "    vec4 texel = vec4(1.0);\n";
    // Colour and alpha have operations of their own, so each expression is evaluated as a vec4 and
    // only its part is taken. Modulate of texture and diffuse for both gives "(texel *
    // diffuse).rgb, (texel * diffuse).a".
    source += "    vec4 result = vec4((" + StageOperation(s.ColourOp, s.ColourArg1, s.ColourArg2) +
              ").rgb, (" + StageOperation(s.AlphaOp, s.AlphaArg1, s.AlphaArg2) + ").a);\n";
    // Squaring stands in for a source blend factor of the source's own colour when blending is
    // switched off: 0.5 comes out as 0.25, as 0.5 * 0.5 would from the blender.
    source += s.Squared ? "    Result = result * result;\n}\n" : "    Result = result;\n}\n";
    return source;
}

// Returns a shader name the caller must delete, or 0 after a failure, when the log has gone to
// stderr and the shader is already deleted.
GLuint CompileShader(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, NULL);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetShaderInfoLog(shader, sizeof log, NULL, log);
        std::fprintf(stderr, "d3d8: shader does not compile: %s\n", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

GLenum BlendFactor(DWORD blend) {
    switch (blend) {
    case D3DBLEND_ZERO:
        return GL_ZERO;
    case D3DBLEND_ONE:
        return GL_ONE;
    case D3DBLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    default:
        return 0;
    }
}

// 0 is not a GL wrap mode, so it marks a mode that has no counterpart here.
GLint AddressMode(DWORD mode) {
    switch (mode) {
    case D3DTADDRESS_WRAP:
        return GL_REPEAT;
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    default:
        return 0;
    }
}

// Needs the device's GL context current. Rasterise later relies on what is left set here and does
// not set it again: texture unit 0 active, Sampler bound to it, dithering and the depth test off.
bool Rasteriser::Start() {
    VertexShader = CompileShader(GL_VERTEX_SHADER, VertexShaderSource);
    if (!VertexShader) return false;
    // The stage programs are compiled when a draw first needs them: a device
    // comes up without waiting for programs its first frames do not use.
    // The one every frame uses (a textured sprite with alpha) shows here
    // that GL links them.
    if (!Variant(StageProgram{true, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE,
                              D3DTA_TEXTURE, D3DTA_DIFFUSE, false, false, false}))
        return false;
    // The attribute pointers below are recorded in the vertex array together with the buffer bound
    // at that moment. StreamVertices later gives the same buffer name a new store, so the pointers
    // stay valid and are set just this once.
    glGenVertexArrays(1, &VertexArray);
    glBindVertexArray(VertexArray);
    glGenBuffers(1, &StreamBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, StreamBuffer);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, FvfQuadStride, (const void*)0);
    // A Direct3D colour 0xAARRGGBB lies in memory as the bytes B, G, R, A. GL_BGRA puts them in
    // order for the shader and is allowed only with normalised bytes. The colour follows twelve
    // bytes of position, the offset SameDiffuse reads too.
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, FvfQuadStride, (const void*)12);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, FvfQuadStride, (const void*)16);
    glGenSamplers(1, &Sampler);
    // A sampler object overrides the filter and wrap settings of whatever texture is bound to the
    // unit, so one cached state serves all textures (SetSampler).
    glBindSampler(0, Sampler);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_DITHER);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    return true;
}

// The names belong to the GL context, so it must still be current here.
void Rasteriser::Release() {
    if (Sampler) glDeleteSamplers(1, &Sampler);
    if (StreamBuffer) glDeleteBuffers(1, &StreamBuffer);
    if (VertexArray) glDeleteVertexArrays(1, &VertexArray);
    for (ProgramVariant& v : Variants) glDeleteProgram(v.Program);
    if (VertexShader) glDeleteShader(VertexShader);
}

// Finds the program for a stage setup, or compiles, links and keeps a new one. NULL means it could
// not be built. Nothing is kept of a failure, so the next draw with that setup tries again.
// Rasterise uses the returned pointer for one draw and caches the program's name, not the pointer.
ProgramVariant* Rasteriser::Variant(const StageProgram& stage) {
    for (ProgramVariant& v : Variants)
        if (v.Stage == stage) return &v;
    const std::string source = FragmentShaderSource(stage);
    GLuint fs = CompileShader(GL_FRAGMENT_SHADER, source.c_str());
    if (!fs) return NULL;
    GLuint program = glCreateProgram();
    glAttachShader(program, VertexShader);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // The vertex shader is shared by all variants and lives on, so it is detached. The fragment
    // shader belongs to this program alone: deleting it while attached frees it together with the
    // program.
    glDetachShader(program, VertexShader);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(program);
        return NULL;
    }
    ProgramVariant v;
    v.Stage = stage;
    v.Program = program;
    v.UniformWvp = glGetUniformLocation(program, "WorldViewProjection");
    v.UniformPixelStep = glGetUniformLocation(program, "PixelStep");
    // -1 when the program takes its diffuse from the vertices or has it as constant white.
    // Rasterise tests for that before it sends the colour.
    v.UniformDiffuse = glGetUniformLocation(program, "DiffuseColour");
    // glUniform1i writes to the program in use. This changes the current program behind
    // Rasterise's cache, which does no harm: the new name differs from the cached one, so
    // Rasterise binds it anyway.
    glUseProgram(program);
    GLint sampler = glGetUniformLocation(program, "Stage0");
    if (sampler >= 0) glUniform1i(sampler, 0);
    Variants.push_back(v);
    return &Variants.back();
}

// Sets the scissor to area, or switches it off for NULL, and calls GL only on a change. The last
// rectangle is remembered while the scissor is off. Rows count from the top, as the targets are
// stored, so nothing is mirrored: {10, 20, 50, 60} becomes origin 10, 20 and size 40 x 40.
void Rasteriser::SetScissor(GlStateCache& cache, const PixelRect* area) {
    if (!area) {
        if (cache.Scissor != 0) glDisable(GL_SCISSOR_TEST);
        cache.Scissor = 0;
        return;
    }
    if (cache.Scissor != 1) glEnable(GL_SCISSOR_TEST);
    cache.Scissor = 1;
    if (std::memcmp(&cache.ScissorRect, area, sizeof *area) != 0) {
        glScissor(area->Left, area->Top, area->Right - area->Left, area->Bottom - area->Top);
        cache.ScissorRect = *area;
    }
}

// Draws the records from up to, not including, end into target, limited to the clip's rectangles
// if there is a clip. Three passes prepare the whole range before the first draw, so that all
// vertices go to GL in one upload. Their results are indexed by i - from.
void Rasteriser::Rasterise(const DrawList& list, size_t from, size_t end, Texture8* target,
                           const DamageRects* clip) {
    if (from >= end) return;
    glBindFramebuffer(GL_FRAMEBUFFER, target->Framebuffer);
    glViewport(0, 0, target->W, target->H);
    glBindVertexArray(VertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, StreamBuffer);
    // The order matters: PlanDraws skips what MarkHidden marked, and StreamVertices reads the
    // plans and may take InPieces back from one. The loop below must see the final plans.
    MarkHidden(list, from, end, target);
    PlanDraws(list, from, end, target, clip);
    StreamVertices(list, from, end, target);
    // A target whose alpha byte is kept at 0xFF is never written alpha.
    const bool keepAlpha = target->KeepsOpaqueAlpha();
    if (keepAlpha) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    // The cache lives for this call only, since other code may change the GL state between calls.
    // Uniform values belong to the program object and so are remembered in the variant, across
    // calls.
    GlStateCache cache;
    for (size_t i = from; i < end; ++i) {
        const DrawRecord& r = list.Records[i];
        const DrawPlan& plan = Plans[i - from];
        const PixelRect& area = plan.Area;
        // An empty area is how PlanDraws says that nothing of the record would show: it is hidden,
        // outside the clip, or without any texel that lands.
        if (area.Empty()) continue;
        const DrawKey& k = r.Key;
        if (k.Kind == DrawRecordClear) {
            const DWORD c = k.ClearColour;
            // The clear colour is ARGB: 0x80FF0000 gives red 1.0, green and blue 0.0 and alpha 128
            // / 255.
            glClearColor(((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f,
                         (c & 0xFF) / 255.0f, (c >> 24) / 255.0f);
            for (int part = 0; part < (clip ? clip->Count : 1); ++part) {
                const PixelRect cleared = clip ? area.Intersect(clip->Rects[part]) : area;
                if (cleared.Empty()) continue;
                // glClear ignores the viewport but obeys the scissor. A rectangle that is the
                // whole target needs no scissor, any other has to be cut by it.
                const bool whole = cleared.Left == 0 && cleared.Top == 0 &&
                                   cleared.Right == static_cast<int>(target->W) &&
                                   cleared.Bottom == static_cast<int>(target->H);
                SetScissor(cache, whole ? NULL : &cleared);
                glClear(GL_COLOR_BUFFER_BIT);
            }
            continue;
        }
        Texture8* texture = static_cast<Texture8*>(r.Texture);
        const DWORD diffuse = plan.Diffuse;
        const bool uniform = plan.Uniform, opaque = plan.Opaque;
        // CopiesTexels judges the states and formats, CopyTexels the geometry. If the quad does
        // not map one to one, CopyTexels returns false and the draw goes on through the shader
        // below.
        if (CopiesTexels(list, r, target, opaque) &&
            CopyTexels(cache, texture, target, plan.Mapping, area, clip))
            continue;
        // Fully opaque texels are copied before the remaining pieces are drawn. If StreamVertices
        // fell back to the whole quad, that quad then draws over the copies with the same colours.
        if (plan.CopyCount > 0)
            BlitTexels(cache, texture, target, CopyRects.data() + plan.FirstCopy, plan.CopyCount,
                       plan.Mapping.Dx, plan.Mapping.Dy);
        // All that shows was copied above, so there is nothing left to draw.
        if (plan.InPieces && plan.PieceCount == 0) continue;
        const bool fade = !opaque && FadesOpaqueTexels(k, texture, target, uniform, diffuse);
        // The white flag is set only when all vertices share 0xFFFFFFFF. Squared is set only for
        // an opaque draw, since blending is off for it: source * source + target * (1 - 1) is just
        // the source squared.
        ProgramVariant* v = Variant(
            fade ? TexelAlone
                 : StageProgram{texture != NULL, k.Stage[0], k.Stage[1], k.Stage[2], k.Stage[3],
                                k.Stage[4], k.Stage[5], uniform, uniform && diffuse == 0xFFFFFFFFu,
                                opaque && k.SourceBlend == D3DBLEND_SRCCOLOR});
        if (!v) continue;
        if (cache.Program != v->Program) {
            glUseProgram(v->Program);
            cache.Program = v->Program;
        }
        // Each program keeps its own uniforms, so the values are compared with those last sent to
        // this program, not with those of the previous draw. UniformsKnown is false until the
        // first full set has gone out.
        if (!v->UniformsKnown || std::memcmp(v->Wvp, k.Wvp, sizeof v->Wvp) != 0) {
            // GL reads the stored rows as columns, which is the transpose
            // its column vectors need.
            glUniformMatrix4fv(v->UniformWvp, 1, GL_FALSE, k.Wvp);
            std::memcpy(v->Wvp, k.Wvp, sizeof v->Wvp);
        }
        if (!v->UniformsKnown || std::memcmp(v->PixelStep, k.PixelStep, sizeof v->PixelStep)) {
            glUniform2f(v->UniformPixelStep, k.PixelStep[0], k.PixelStep[1]);
            std::memcpy(v->PixelStep, k.PixelStep, sizeof v->PixelStep);
        }
        if (v->UniformDiffuse >= 0 && (!v->UniformsKnown || v->Diffuse != diffuse)) {
            // k / 255 as a float times 255 gives k back exactly, so a
            // fixed-point rasteriser that scales it to a byte gets the
            // colour's own byte.
            glUniform4f(v->UniformDiffuse, ((diffuse >> 16) & 0xFF) / 255.0f,
                        ((diffuse >> 8) & 0xFF) / 255.0f, (diffuse & 0xFF) / 255.0f,
                        (diffuse >> 24) / 255.0f);
            v->Diffuse = diffuse;
        }
        v->UniformsKnown = true;
        if (texture) {
            if (cache.Texture != texture->Name) {
                glBindTexture(GL_TEXTURE_2D, texture->Name);
                cache.Texture = texture->Name;
            }
            SetSampler(k, plan.Mapping.OneToOne);
            texture->SwizzleAlpha(!plan.Mapping.OneToOne);
        }
        // An opaque draw has a target factor of 0, so it runs with blending off and the result
        // stays the same.
        const int blend = k.BlendEnabled && !opaque ? 1 : 0;
        if (cache.Blend != blend) {
            if (blend)
                glEnable(GL_BLEND);
            else
                glDisable(GL_BLEND);
            cache.Blend = blend;
        }
        if (fade) {
            // The marker is not a Direct3D blend value, so the next ordinary blended draw finds
            // its factors different from the cached ones and sets its own function again.
            if (cache.SourceBlend != FadeBlend || cache.DestBlend != FadeBlend) {
                glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
                cache.SourceBlend = cache.DestBlend = FadeBlend;
            }
            // With diffuse 0x80FFFFFF the texel counts 128 / 255 and the target 127 / 255, the
            // same mix that source alpha blending would give.
            const int alpha = static_cast<int>(diffuse >> 24);
            if (cache.FadeAlpha != alpha) {
                // As the diffuse uniform: the byte comes back exactly.
                glBlendColor(0.0f, 0.0f, 0.0f, alpha / 255.0f);
                cache.FadeAlpha = alpha;
            }
        } else if (blend &&
                   (cache.SourceBlend != k.SourceBlend || cache.DestBlend != k.DestBlend)) {
            glBlendFunc(BlendFactor(k.SourceBlend), BlendFactor(k.DestBlend));
            cache.SourceBlend = k.SourceBlend;
            cache.DestBlend = k.DestBlend;
        }
        if (cache.CullMode != k.CullMode) {
            if (k.CullMode == D3DCULL_NONE) {
                glDisable(GL_CULL_FACE);
            } else {
                // Target rows are stored top first, so a triangle
                // Direct3D sees clockwise is counter-clockwise to GL.
                glEnable(GL_CULL_FACE);
                glFrontFace(GL_CCW);
                // D3DCULL_CCW drops what Direct3D sees as counter-clockwise. That is clockwise to
                // GL here and therefore a back face, with GL_CCW as the front.
                glCullFace(k.CullMode == D3DCULL_CCW ? GL_BACK : GL_FRONT);
            }
            cache.CullMode = k.CullMode;
        }
        const StreamedDraw& d = Streamed[i - from];
        // The pieces are cut to the clip already.
        if (plan.InPieces || !clip) {
            // A limited draw still streams its whole quad, so the scissor cuts it to the area.
            // Pieces were already cut in PlanPieces, and an unlimited draw without a clip needs no
            // cutting.
            SetScissor(cache, plan.Limited && !plan.InPieces ? &area : NULL);
            glDrawArrays(d.Primitive, d.First, d.Count);
            continue;
        }
        // The clip's rectangles do not overlap: each pixel is drawn once.
        for (int part = 0; part < clip->Count; ++part) {
            const PixelRect drawn = area.Intersect(clip->Rects[part]);
            if (drawn.Empty()) continue;
            SetScissor(cache, &drawn);
            glDrawArrays(d.Primitive, d.First, d.Count);
        }
    }
    // Scissor, culling and the colour mask are put back to their plain state. Blending and the
    // program stay as the last draw left them.
    SetScissor(cache, NULL);
    glDisable(GL_CULL_FACE);
    if (keepAlpha) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Decides for each record where and how it is drawn. A plan starts out with an empty area, so each
// continue that comes before plan.Area is set drops the record. Hidden must already be filled for
// the same range.
void Rasteriser::PlanDraws(const DrawList& list, size_t from, size_t end, Texture8* target,
                           const DamageRects* clip) {
    Plans.assign(end - from, DrawPlan{});
    PieceRects.clear();
    CopyRects.clear();
    for (size_t i = from; i < end; ++i) {
        const DrawRecord& r = list.Records[i];
        DrawPlan& plan = Plans[i - from];
        if (Hidden[i - from]) continue;
        PixelRect area = r.Bounds;
        if (area.Empty() || (clip && !clip->Meets(area))) continue;
        const DrawKey& k = r.Key;
        if (k.Kind == DrawRecordClear) {
            plan.Area = area;
            continue;
        }
        Texture8* texture = static_cast<Texture8*>(r.Texture);
        // False leaves plan.Diffuse at its initial value, so the colour may be used only together
        // with plan.Uniform.
        plan.Uniform = SameDiffuse(list, r, &plan.Diffuse);
        plan.Opaque = k.BlendEnabled && OpaqueBlend(list, r);
        plan.Mapping = MapTexels(list, r, target, texture);
        // Transparent black texels leave such a draw's target as it was:
        // only where the texture's content lands is drawn, and of a quad
        // that maps pixels one to one onto texels, only the parts where its
        // texels hold that content (the rim of a frame, not its inside).
        if (texture && !plan.Opaque && KeepsTargetOnZeroTexels(k) &&
            texture->ContentVersion == texture->Version && k.TextureVersion == texture->Version &&
            k.Primitive == GL_TRIANGLE_STRIP && k.VertexCount == 4) {
            PixelRect shown;
            if (QuadTexelArea(k.Wvp, k.PixelStep, list.Vertices.data() + r.VertexOffset,
                              FvfQuadStride, static_cast<int>(target->W),
                              static_cast<int>(target->H), static_cast<int>(texture->W),
                              static_cast<int>(texture->H), texture->Content, &shown)) {
                area = area.Intersect(shown);
                if (area.Empty() || (clip && !clip->Meets(area))) continue;
                plan.Limited = true;
                // PlanPieces returns false when no texel lands inside the clip, and the record is
                // then dropped. True does not promise pieces: the draw may still go whole over its
                // area.
                if (plan.Uniform && plan.Mapping.OneToOne &&
                    !PlanPieces(k, texture, target, clip, area, &plan))
                    continue;
            }
        }
        plan.Area = area;
    }
}

// Splits a one to one quad into the rectangles where its texels hold something, and those that can
// simply be copied. There are three outcomes: false for nothing to draw, true with InPieces set
// for a split draw, and true with InPieces unset for a draw that goes whole.
bool Rasteriser::PlanPieces(const DrawKey& k, Texture8* texture, const Texture8* target,
                            const DamageRects* clip, const PixelRect& area, DrawPlan* plan) {
    const TexelMapping& m = plan->Mapping;
    const PixelRect covered = m.Pixels.Intersect(area);
    if (covered.Empty()) return false;
    // A pixel plus (Dx, Dy) is its texel. For a picture drawn at x = 100, Dx is -100: pixel 130
    // shows texel 30, and the lambda below goes back with 30 - (-100) = 130.
    const PixelRect texels{covered.Left + m.Dx, covered.Top + m.Dy, covered.Right + m.Dx,
                           covered.Bottom + m.Dy};
    Parts.clear();
    OpaqueParts.clear();
    const bool copies = CopiesOpaqueTexels(k, texture, target, plan->Diffuse);
    if (!texture->OccupiedParts(texels, &Parts, copies ? &OpaqueParts : nullptr)) return true;
    // With too many opaque rectangles, copying is given up for this draw. The parts are asked for
    // again without a list for opaque ones, and the lists are emptied first so that nothing of the
    // first answer remains.
    if (OpaqueParts.size() > MaxCopies) {
        Parts.clear();
        OpaqueParts.clear();
        texture->OccupiedParts(texels, &Parts, nullptr);
    }
    // Each part (in target pixels) cut to each of the clip's rectangles.
    const auto cut = [&](const std::vector<PixelRect>& parts, std::vector<PixelRect>* out) {
        for (const PixelRect& t : parts) {
            const PixelRect part{t.Left - m.Dx, t.Top - m.Dy, t.Right - m.Dx, t.Bottom - m.Dy};
            for (int c = 0; c < (clip ? clip->Count : 1); ++c) {
                const PixelRect piece = clip ? part.Intersect(clip->Rects[c]) : part;
                if (!piece.Empty()) out->push_back(piece);
            }
        }
    };
    // PieceRects and CopyRects are shared by all draws of a Rasterise call. The plan keeps indices
    // into them, not pointers, since the vectors may move as they grow.
    const size_t firstPiece = PieceRects.size(), firstCopy = CopyRects.size();
    cut(Parts, &PieceRects);
    cut(OpaqueParts, &CopyRects);
    // Counted after the cut: ten parts under a clip of three rectangles can become thirty pieces.
    // Giving up removes just this draw's entries and leaves those of earlier draws in place.
    if (PieceRects.size() - firstPiece > MaxPieces) {
        // Too many to pay: the draw goes whole over its area.
        PieceRects.resize(firstPiece);
        CopyRects.resize(firstCopy);
        return true;
    }
    plan->InPieces = true;
    plan->FirstPiece = static_cast<std::uint32_t>(firstPiece);
    plan->PieceCount = static_cast<std::uint32_t>(PieceRects.size() - firstPiece);
    plan->FirstCopy = static_cast<std::uint32_t>(firstCopy);
    plan->CopyCount = static_cast<std::uint32_t>(CopyRects.size() - firstCopy);
    // The clip may have cut everything away, and then the draw is dropped.
    return plan->PieceCount + plan->CopyCount > 0;
}

// Whether drawing this quad would do no more than carry texels over unchanged, so that a blit can
// replace it. Texture and target must have the same format and both keep their alpha at 0xFF.
// Point sampling and no culling are required too. Whether pixels and texels line up is left to
// CopyTexels.
bool Rasteriser::CopiesTexels(const DrawList& list, const DrawRecord& r, const Texture8* target,
                              bool opaque) {
    const DrawKey& k = r.Key;
    const Texture8* texture = static_cast<const Texture8*>(r.Texture);
    if (k.Kind != DrawRecordDraw || !texture || !texture->IsRenderTarget() ||
        !texture->KeepsOpaqueAlpha() || !target->KeepsOpaqueAlpha() ||
        texture->Format != target->Format || k.Primitive != GL_TRIANGLE_STRIP ||
        k.VertexCount != 4 || k.CullMode != D3DCULL_NONE || k.Stage[10] != D3DTEXF_POINT ||
        k.Stage[11] != D3DTEXF_POINT)
        return false;
    // Written unblended, the texel's colour as it is (the alpha is not
    // written, and both hold 0xFF there).
    if (k.BlendEnabled && !(opaque && k.SourceBlend != D3DBLEND_SRCCOLOR)) return false;
    DWORD diffuse = 0;
    // The colour must come out as the texel itself: either selected, or multiplied by a diffuse
    // that is white at all vertices. Exactly one argument may be the texture, since texture times
    // texture would square the colour.
    switch (k.Stage[0]) {
    case D3DTOP_SELECTARG1:
        return k.Stage[1] == D3DTA_TEXTURE;
    case D3DTOP_SELECTARG2:
        return k.Stage[2] == D3DTA_TEXTURE;
    case D3DTOP_MODULATE:
        return (k.Stage[1] == D3DTA_TEXTURE) != (k.Stage[2] == D3DTA_TEXTURE) &&
               SameDiffuse(list, r, &diffuse) && diffuse == 0xFFFFFFFFu;
    default:
        return false;
    }
}

// False means the quad does not map one to one and the caller must draw it. True means it is dealt
// with, even when no pixel was left to copy.
bool Rasteriser::CopyTexels(GlStateCache& cache, Texture8* texture, Texture8* target,
                            const TexelMapping& mapping, const PixelRect& area,
                            const DamageRects* clip) {
    if (!mapping.OneToOne) return false;
    const PixelRect pixels = mapping.Pixels.Intersect(area);
    if (pixels.Empty()) return true;
    // Each clip rectangle yields at most one part, so the array holds them all.
    PixelRect parts[DamageRects::MaxRects];
    size_t count = 0;
    for (int part = 0; part < (clip ? clip->Count : 1); ++part) {
        const PixelRect to = clip ? pixels.Intersect(clip->Rects[part]) : pixels;
        if (!to.Empty()) parts[count++] = to;
    }
    BlitTexels(cache, texture, target, parts, count, mapping.Dx, mapping.Dy);
    return true;
}

// Copies each rectangle of target pixels from the texels at the offset (dx, dy). Source and
// destination have the same size, so nothing is scaled or mirrored. The framebuffer binding and
// colour mask are left as Rasterise needs them for the next draw; the scissor change goes through
// the cache.
void Rasteriser::BlitTexels(GlStateCache& cache, Texture8* texture, Texture8* target,
                            const PixelRect* pixels, size_t count, int dx, int dy) {
    // A blit of one format to itself without scaling: the rasteriser copies
    // the rows as they are. It honours the scissor, so that goes; the
    // rectangles are cut to the clip instead, as the draw would be.
    SetScissor(cache, NULL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, texture->ReadFramebuffer());
    for (size_t i = 0; i < count; ++i) {
        const PixelRect& to = pixels[i];
        glBlitFramebuffer(to.Left + dx, to.Top + dy, to.Right + dx, to.Bottom + dy, to.Left, to.Top,
                          to.Right, to.Bottom, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    // GL_FRAMEBUFFER binds for reading and drawing alike, which also takes the texture's
    // framebuffer off the read side again.
    glBindFramebuffer(GL_FRAMEBUFFER, target->Framebuffer);
    // Draws that follow the copy must again leave the target's alpha bytes alone.
    if (target->KeepsOpaqueAlpha()) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
}

// Whether the fully opaque texels of a draw may be copied as bytes. With source alpha blending a
// texel of alpha 1 gives texel * 1 + target * 0, which is the texel, and its alpha byte 0xFF is
// what the target keeps. The pixel layouts must match, and the diffuse must be white so that it
// changes nothing.
bool Rasteriser::CopiesOpaqueTexels(const DrawKey& k, Texture8* texture, const Texture8* target,
                                    DWORD diffuse) {
    if (!target->KeepsOpaqueAlpha() || !texture->Format->HasAlpha ||
        texture->Format->InternalFormat != target->Format->InternalFormat ||
        texture->Format->PixelFormat != target->Format->PixelFormat ||
        texture->Format->PixelType != target->Format->PixelType || diffuse != 0xFFFFFFFFu ||
        !k.BlendEnabled || k.SourceBlend != D3DBLEND_SRCALPHA ||
        k.DestBlend != D3DBLEND_INVSRCALPHA || k.CullMode != D3DCULL_NONE)
        return false;
    // The colour and the alpha are the texel's (times white).
    const auto texel = [](DWORD op, DWORD arg1, DWORD arg2) {
        // D3DTA_CURRENT in the first stage is the diffuse colour, which is known to be white at
        // this point.
        const auto white = [](DWORD arg) { return arg == D3DTA_DIFFUSE || arg == D3DTA_CURRENT; };
        return (op == D3DTOP_SELECTARG1 && arg1 == D3DTA_TEXTURE) ||
               (op == D3DTOP_SELECTARG2 && arg2 == D3DTA_TEXTURE) ||
               (op == D3DTOP_MODULATE &&
                ((arg1 == D3DTA_TEXTURE && white(arg2)) || (arg2 == D3DTA_TEXTURE && white(arg1))));
    };
    // A read framebuffer of 0 rules the copy out, because binding 0 would read from the window's
    // framebuffer.
    return texel(k.Stage[0], k.Stage[1], k.Stage[2]) && texel(k.Stage[3], k.Stage[4], k.Stage[5]) &&
           texture->ReadFramebuffer() != 0;
}

// Whether the draw is an opaque picture faded by one alpha for the whole quad. Rasterise then uses
// the program that outputs the texel alone and lets the blender's constant alpha do the fade. Only
// the diffuse's alpha may differ from 0xFF, as in 0x40FFFFFF. A tinted colour would need the
// multiplication in the shader.
bool Rasteriser::FadesOpaqueTexels(const DrawKey& k, const Texture8* texture,
                                   const Texture8* target, bool uniform, DWORD diffuse) {
    if (k.Kind != DrawRecordDraw || !texture || texture->Format->HasAlpha ||
        texture->Format->BytesPerPixel != 4 || !target->KeepsOpaqueAlpha() || !uniform ||
        (diffuse & 0xFFFFFFu) != 0xFFFFFFu || !k.BlendEnabled ||
        k.SourceBlend != D3DBLEND_SRCALPHA || k.DestBlend != D3DBLEND_INVSRCALPHA ||
        k.Stage[10] != D3DTEXF_POINT || k.Stage[11] != D3DTEXF_POINT)
        return false;
    // The colour is the texel's (times white), the alpha the diffuse's (the
    // texel's is 1).
    const DWORD op = k.Stage[0], arg1 = k.Stage[1], arg2 = k.Stage[2];
    // A product must have the texture on exactly one side: texture times texture would square the
    // colour, and diffuse times diffuse would lose the texel.
    const bool colour =
        (op == D3DTOP_SELECTARG1 && arg1 == D3DTA_TEXTURE) ||
        (op == D3DTOP_SELECTARG2 && arg2 == D3DTA_TEXTURE) ||
        (op == D3DTOP_MODULATE && (arg1 == D3DTA_TEXTURE) != (arg2 == D3DTA_TEXTURE));
    const DWORD aop = k.Stage[3], aarg1 = k.Stage[4], aarg2 = k.Stage[5];
    // The alpha has to be the diffuse's, once. The texel's counts as 1, so texture times diffuse
    // qualifies, while diffuse times diffuse would square the fade and is refused.
    const bool alpha =
        aop == D3DTOP_DISABLE || (aop == D3DTOP_SELECTARG1 && aarg1 != D3DTA_TEXTURE) ||
        (aop == D3DTOP_SELECTARG2 && aarg2 != D3DTA_TEXTURE) ||
        (aop == D3DTOP_MODULATE && (aarg1 == D3DTA_TEXTURE) != (aarg2 == D3DTA_TEXTURE));
    return colour && alpha;
}

// Whether a blended draw ignores what the target holds. A source alpha of 1 makes the factor
// D3DBLEND_INVSRCALPHA 0, so only the source term is left: the source itself, or its square for
// D3DBLEND_SRCCOLOR. The kind is tested first because a clear has no vertices for SameDiffuse to
// read.
bool Rasteriser::OpaqueBlend(const DrawList& list, const DrawRecord& r) {
    const DrawKey& k = r.Key;
    DWORD diffuse = 0;
    return k.Kind == DrawRecordDraw && SameDiffuse(list, r, &diffuse) && (diffuse >> 24) == 0xFF &&
           OpaqueAlpha(k, r.Texture) && k.DestBlend == D3DBLEND_INVSRCALPHA &&
           (k.SourceBlend == D3DBLEND_ONE || k.SourceBlend == D3DBLEND_SRCALPHA ||
            k.SourceBlend == D3DBLEND_SRCCOLOR);
}

// Walks the records from last to first and collects up to four rectangles that later draws fill
// completely. A record whose bounds lie inside one of them would be painted over and is marked. If
// record 5 fills the target, records 0 to 4 are all hidden, clears among them.
void Rasteriser::MarkHidden(const DrawList& list, size_t from, size_t end, const Texture8* target) {
    Hidden.assign(end - from, 0);
    PixelRect covers[4];
    int count = 0;
    for (size_t i = end; i-- > from;) {
        const DrawRecord& r = list.Records[i];
        for (int c = 0; c < count; ++c)
            if (RectInside(r.Bounds, covers[c])) {
                Hidden[i - from] = 1;
                break;
            }
        const DrawKey& k = r.Key;
        // A hidden record adds no rectangle, as it lies inside a known one. Clears and shapes
        // other than a four-vertex strip do not serve as covers. Once four are held, the walk goes
        // on just to mark.
        if (Hidden[i - from] || k.Kind != DrawRecordDraw || count == 4 ||
            k.Primitive != GL_TRIANGLE_STRIP || k.VertexCount != 4)
            continue;
        // An unblended draw replaces the target whatever its alpha. A blended one does so only if
        // it passes OpaqueBlend.
        if (k.BlendEnabled && !OpaqueBlend(list, r)) continue;
        PixelRect covered =
            QuadCoverage(k.Wvp, k.PixelStep, list.Vertices.data() + r.VertexOffset, FvfQuadStride,
                         static_cast<int>(target->W), static_cast<int>(target->H));
        if (!covered.Empty()) covers[count++] = covered;
    }
}

// The part of the target a record can change, which is its bounds cut to where the texture has
// content. Whenever that cannot be told, the full bounds are returned: too large an answer is
// allowed, too small a one would miss changed pixels.
PixelRect Rasteriser::ChangingBounds(const DrawList& list, const DrawRecord& r,
                                     const Texture8* texture, int targetW, int targetH) {
    const DrawKey& k = r.Key;
    // Content describes the texture only while ContentVersion equals Version, and it applies to
    // this record only if the texture has not changed since the version the record names.
    if (!texture || k.Kind != DrawRecordDraw || !KeepsTargetOnZeroTexels(k) ||
        texture->ContentVersion != texture->Version || k.TextureVersion != texture->Version ||
        k.Primitive != GL_TRIANGLE_STRIP || k.VertexCount != 4)
        return r.Bounds;
    PixelRect shown;
    if (!QuadTexelArea(k.Wvp, k.PixelStep, list.Vertices.data() + r.VertexOffset, FvfQuadStride,
                       targetW, targetH, static_cast<int>(texture->W), static_cast<int>(texture->H),
                       texture->Content, &shown))
        return r.Bounds;
    return r.Bounds.Intersect(shown);
}

// Whether a texel of zero in all four channels leaves the target as it is. Source colour and alpha
// are then 0, so the source term vanishes, and each accepted target factor is 1: ONE itself, or 1
// - 0 for the two inverse ones. Callers must check that there is a texture, since without one the
// texel is white.
bool Rasteriser::KeepsTargetOnZeroTexels(const DrawKey& k) {
    auto zero = [](DWORD op, DWORD arg1, DWORD arg2) {
        switch (op) {
        case D3DTOP_SELECTARG1:
            return arg1 == D3DTA_TEXTURE;
        case D3DTOP_SELECTARG2:
            return arg2 == D3DTA_TEXTURE;
        case D3DTOP_MODULATE:
            return arg1 == D3DTA_TEXTURE || arg2 == D3DTA_TEXTURE;
        // A disabled alpha stage also ends here: its alpha is the diffuse's, which a zero texel
        // does not bring to 0.
        default:
            return false;
        }
    };
    return k.BlendEnabled && zero(k.Stage[0], k.Stage[1], k.Stage[2]) &&
           zero(k.Stage[3], k.Stage[4], k.Stage[5]) &&
           (k.DestBlend == D3DBLEND_ONE || k.DestBlend == D3DBLEND_INVSRCALPHA ||
            k.DestBlend == D3DBLEND_INVSRCCOLOR);
}

// Whether the source alpha depends on the diffuse alone. Without a texture the texel's alpha is 1
// and does no harm. True does not yet mean opaque: OpaqueBlend checks the diffuse's alpha as well.
// A product of two diffuse alphas passes because 1 * 1 is still 1.
bool Rasteriser::OpaqueAlpha(const DrawKey& k, const IDirect3DTexture8* texture) {
    const DWORD op = k.Stage[3], arg1 = k.Stage[4], arg2 = k.Stage[5];
    auto diffuse = [&](DWORD arg) { return arg != D3DTA_TEXTURE || !texture; };
    switch (op) {
    case D3DTOP_SELECTARG1:
        return diffuse(arg1);
    case D3DTOP_SELECTARG2:
        return diffuse(arg2);
    case D3DTOP_MODULATE:
        return diffuse(arg1) && diffuse(arg2);
    default:
        return true; // disabled: the diffuse alpha
    }
}

// Gathers the vertices of the whole range and uploads them at once to the bound StreamBuffer.
// Streamed gets exactly one entry per record, so that Rasterise can look it up by i - from.
void Rasteriser::StreamVertices(const DrawList& list, size_t from, size_t end,
                                const Texture8* target) {
    Streamed.clear();
    StreamBytes.clear();
    for (size_t i = from; i < end; ++i) {
        const DrawRecord& r = list.Records[i];
        DrawPlan& plan = Plans[i - from];
        // Counted in vertices, not bytes, as glDrawArrays expects: after two plain quads of six
        // vertices the next draw starts at 12. This holds because only whole vertices are
        // appended.
        const GLint first = static_cast<GLint>(StreamBytes.size() / FvfQuadStride);
        if (r.Key.Kind != DrawRecordDraw) {
            // A clear draws no vertices but still takes an entry, or the entries after it would
            // belong to the wrong records.
            Streamed.push_back(StreamedDraw{GL_TRIANGLES, first, 0});
            continue;
        }
        const unsigned char* v = list.Vertices.data() + r.VertexOffset;
        if (plan.InPieces) {
            // Each piece a quad of its own, as the two triangles of a quad
            // below.
            const Texture8* texture = static_cast<const Texture8*>(r.Texture);
            unsigned char corners[4 * FvfQuadStride];
            for (std::uint32_t p = 0; p < plan.PieceCount && plan.InPieces; ++p) {
                // A failure ends the loop through InPieces. The corners appended after it are cut
                // off again below, together with the pieces before them.
                plan.InPieces = QuadPartVertices(
                    r.Key.Wvp, r.Key.PixelStep, v, FvfQuadStride, static_cast<int>(target->W),
                    static_cast<int>(target->H), static_cast<int>(texture->W),
                    static_cast<int>(texture->H), plan.Mapping.Dx, plan.Mapping.Dy,
                    PieceRects[plan.FirstPiece + p], corners);
                for (int corner : {0, 1, 2, 2, 1, 3})
                    StreamBytes.insert(StreamBytes.end(), corners + corner * FvfQuadStride,
                                       corners + (corner + 1) * FvfQuadStride);
            }
            if (plan.InPieces) {
                Streamed.push_back(
                    StreamedDraw{GL_TRIANGLES, first, static_cast<GLsizei>(6 * plan.PieceCount)});
                continue;
            }
            // Not to be had (never for a quad the plan took): the quad goes
            // whole, which over the copied texels draws them again the same.
            StreamBytes.resize(static_cast<size_t>(first) * FvfQuadStride);
        }
        if (r.Key.Primitive == GL_TRIANGLE_STRIP && r.Key.VertexCount == 4) {
            // The strip 0, 1, 2, 3 becomes the triangles 0, 1, 2 and 2, 1, 3. The second has the
            // same winding as in the strip, so culling treats both alike.
            for (int corner : {0, 1, 2, 2, 1, 3})
                StreamBytes.insert(StreamBytes.end(), v + corner * FvfQuadStride,
                                   v + (corner + 1) * FvfQuadStride);
            Streamed.push_back(StreamedDraw{GL_TRIANGLES, first, 6});
            continue;
        }
        StreamBytes.insert(StreamBytes.end(), v,
                           v + static_cast<size_t>(r.Key.VertexCount) * FvfQuadStride);
        Streamed.push_back(
            StreamedDraw{r.Key.Primitive, first, static_cast<GLsizei>(r.Key.VertexCount)});
    }
    if (!StreamBytes.empty())
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(StreamBytes.size()),
                     StreamBytes.data(), GL_STREAM_DRAW);
}

// Whether all vertices carry the same diffuse colour. It is stored in *colour only on success. The
// first vertex is read without a check, so the record must be a draw with at least one. memcpy is
// used because the colour sits in a plain byte array.
bool Rasteriser::SameDiffuse(const DrawList& list, const DrawRecord& r, DWORD* colour) {
    const unsigned char* v = list.Vertices.data() + r.VertexOffset;
    DWORD first;
    std::memcpy(&first, v + 12, sizeof first);
    for (std::uint32_t i = 1; i < r.Key.VertexCount; ++i) {
        DWORD c;
        std::memcpy(&c, v + static_cast<size_t>(i) * FvfQuadStride + 12, sizeof c);
        if (c != first) return false;
    }
    *colour = first;
    return true;
}

// Pixels, Dx and Dy may be used only when OneToOne is set. Linear filtering is turned away here
// because it may mix neighbouring texels.
Rasteriser::TexelMapping Rasteriser::MapTexels(const DrawList& list, const DrawRecord& r,
                                               const Texture8* target, const Texture8* texture) {
    TexelMapping m;
    const DrawKey& k = r.Key;
    if (k.Kind != DrawRecordDraw || !texture || k.Primitive != GL_TRIANGLE_STRIP ||
        k.VertexCount != 4 || k.Stage[10] != D3DTEXF_POINT || k.Stage[11] != D3DTEXF_POINT)
        return m;
    m.OneToOne = QuadTexelCopy(k.Wvp, k.PixelStep, list.Vertices.data() + r.VertexOffset,
                               FvfQuadStride, static_cast<int>(target->W),
                               static_cast<int>(target->H), static_cast<int>(texture->W),
                               static_cast<int>(texture->H), &m.Pixels, &m.Dx, &m.Dy);
    return m;
}

// Brings the sampler object to the record's filter and address modes, sending only what changed
// since the last call. When the quad maps one to one, inside is true and no texel beyond the edge
// is asked for, so clamping serves whatever the record's modes are and spares changes between
// draws.
void Rasteriser::SetSampler(const DrawKey& k, bool inside) {
    const DWORD u = inside ? DWORD{D3DTADDRESS_CLAMP} : k.Stage[6];
    const DWORD v = inside ? DWORD{D3DTADDRESS_CLAMP} : k.Stage[7];
    const DWORD w = k.Stage[8], border = k.Stage[9];
    const DWORD mag = k.Stage[10], min = k.Stage[11];
    SamplerCache& s = SamplerState;
    if (!s.Known || s.AddressU != u)
        glSamplerParameteri(Sampler, GL_TEXTURE_WRAP_S, AddressMode(u));
    if (!s.Known || s.AddressV != v)
        glSamplerParameteri(Sampler, GL_TEXTURE_WRAP_T, AddressMode(v));
    if (!s.Known || s.AddressW != w)
        glSamplerParameteri(Sampler, GL_TEXTURE_WRAP_R, AddressMode(w));
    if (!s.Known || s.Border != border) {
        // The border colour is ARGB in one DWORD, while GL wants red, green, blue, alpha as
        // floats.
        GLfloat colour[4] = {((border >> 16) & 0xFF) / 255.0f, ((border >> 8) & 0xFF) / 255.0f,
                             (border & 0xFF) / 255.0f, (border >> 24) / 255.0f};
        glSamplerParameterfv(Sampler, GL_TEXTURE_BORDER_COLOR, colour);
    }
    if (!s.Known || s.Mag != mag)
        glSamplerParameteri(Sampler, GL_TEXTURE_MAG_FILTER,
                            mag == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    if (!s.Known || s.Min != min)
        glSamplerParameteri(Sampler, GL_TEXTURE_MIN_FILTER,
                            min == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    // Written only after all comparisons, which need the old values. The cache outlives a
    // Rasterise call, so the sampler object must not be changed anywhere but here.
    s = SamplerCache{true, u, v, w, border, mag, min};
}
