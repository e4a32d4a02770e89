/* Writes a HEIC file whose pixels are stored turned and which says, in its
 * irot/imir boxes, how to turn them upright (libheif's encoder writes those
 * boxes from image_orientation; heif-enc has no option for it).
 * Usage: heif-rotated IN.ppm ORIENTATION OUT.heic  (ORIENTATION as in EXIF, 1-8) */
#include <libheif/heif.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int check(struct heif_error e)
{
    if (e.code != heif_error_Ok) {
        fprintf(stderr, "heif-rotated: %s\n", e.message);
        exit(1);
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    FILE *in = fopen(argv[1], "rb");
    int width = 0, height = 0, maxval = 0;
    if (!in || fscanf(in, "P6 %d %d %d", &width, &height, &maxval) != 3 || maxval != 255)
        return 1;
    fgetc(in);
    struct heif_image *image = NULL;
    check(heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image));
    check(heif_image_add_plane(image, heif_channel_interleaved, width, height, 8));
    int stride = 0;
    uint8_t *pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y)
        if (fread(pixels + y * stride, 3, (size_t)width, in) != (size_t)width)
            return 1;
    fclose(in);

    struct heif_context *context = heif_context_alloc();
    struct heif_encoder *encoder = NULL;
    check(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder));
    heif_encoder_set_lossy_quality(encoder, 60);
    struct heif_encoding_options *options = heif_encoding_options_alloc();
    options->image_orientation = (enum heif_orientation)atoi(argv[2]);
    check(heif_context_encode_image(context, image, encoder, options, NULL));
    check(heif_context_write_to_file(context, argv[3]));
    heif_encoding_options_free(options);
    heif_encoder_release(encoder);
    heif_image_release(image);
    heif_context_free(context);
    return 0;
}
