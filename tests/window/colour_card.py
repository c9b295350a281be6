#!/usr/bin/env python3
"""The colours the window shows are the ones the file holds, in both viewers.

Starts the real player on an X server of its own, once drawing in software and
once through OpenGL, opens colour cards written through the BT.601 and BT.709
matrices in limited and full range, at 8 and 10 bits, 4:2:0 and 4:2:2, and
reads each card's eight flat patches from x11grab screenshots of the window.
Each must be within a few levels of ffmpeg's own conversion of the same file
by the matrix and range the file is written with (untagged, the one its width
calls for).

    colour_card.py [--sanitized] PLAYER MEDIA_DIR ARTEFACT_DIR
"""

import os
import sys
import traceback

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import end_to_end as e2e  # noqa: E402  (the X server, the player and the screenshots)

# Name, size, matrix and range written. Shown in turn, SD and HD cards take
# each other's place: a card is known from the last by its shape.
CARDS = [
    ("colours_601_sd.mp4", (320, 240), "bt601", "tv"),
    ("colours_709_hd.mp4", (1280, 64), "bt709", "tv"),
    ("colours_709_sd.mp4", (320, 240), "bt709", "tv"),
    ("colours_709_hd10_full.mkv", (1280, 64), "bt709", "pc"),
    ("colours_601_sd_full.mp4", (320, 240), "bt601", "pc"),
    ("colours_709_hd422.mkv", (1280, 64), "bt709", "tv"),
]
LEVELS = 4  # the most a channel may differ from ffmpeg's conversion


def patch_centres(left, top, width, height):
    """The centres of the card's eight patches, four across and two down, in
    a card of the given place and size."""
    return [(left + (column + 0.5) * width / 4, top + (row + 0.5) * height / 2)
            for row in range(2) for column in range(4)]


def mean_colour(image, x, y, half_width, half_height):
    """The mean colour of a small rectangle around (x, y)."""
    total, count = [0, 0, 0], 0
    for py in range(int(y - half_height), int(y + half_height) + 1):
        for px in range(int(x - half_width), int(x + half_width) + 1):
            for channel, value in enumerate(image.pixel(px, py)):
                total[channel] += value
            count += 1
    return tuple(round(value / count) for value in total)


def expected_patches(path, size, matrix, colour_range):
    """ffmpeg's conversion of the card to RGB, patch by patch."""
    width, height = size
    result = e2e.run("ffmpeg", "-nostdin", "-v", "error", "-i", path, "-frames:v", "1", "-vf",
                     "scale=in_color_matrix=%s:in_range=%s:flags=accurate_rnd+full_chroma_int,format=rgb24"
                     % (matrix, colour_range), "-f", "rawvideo", "-")
    image = e2e.Image(width, height, result.stdout)
    if result.returncode != 0 or len(result.stdout) != width * height * 3:
        return None
    return [mean_colour(image, x, y, width / 16, height / 8) for x, y in patch_centres(0, 0, width, height)]


def find_card(image, aspect):
    """Where the card is in the window, as (left, top, width, height), or None:
    from the rectangle its red first patch fills, which must have the shape
    the card's own gives it."""
    xs, ys = [], []
    for y in range(0, image.height, 2):
        for x in range(0, image.width, 2):
            r, g, b = image.pixel(x, y)
            if r > 140 and g < 60 and b < 60:
                xs.append(x)
                ys.append(y)
    if len(xs) < 20:
        return None
    left, top, right, bottom = min(xs), min(ys), max(xs) + 1, max(ys) + 1
    width, height = 4 * (right - left), 2 * (bottom - top)
    if abs(width / height - aspect) > aspect * 0.1:
        return None
    return left, top, width, height


def shown_patches(player, size):
    """The eight patches as the window shows them, or None while the card of
    this size is not on screen."""
    image = player.screenshot()
    card = find_card(image, size[0] / size[1]) if image else None
    if not card:
        return None, image
    left, top, width, height = card
    return [mean_colour(image, x, y, width / 16, height / 8) for x, y in patch_centres(*card)], image


def check_card(player, media_dir, card, first):
    name, size, matrix, colour_range = card
    path = os.path.join(media_dir, name)
    expected = expected_patches(path, size, matrix, colour_range)
    if not e2e.check(expected is not None, "%s: ffmpeg converts the card" % name):
        return
    if not first:
        reply = player.ask({"cmd": "import_file", "file_path": path})
        if not e2e.check(reply.get("success"), "%s: imported (%s)" % (name, reply.get("msg"))):
            return
    seen = {}

    def matches():
        patches, image = shown_patches(player, size)
        seen["patches"], seen["image"] = patches, image
        return patches is not None and all(
            max(abs(a - b) for a, b in zip(shown, wanted)) <= LEVELS for shown, wanted in zip(patches, expected))

    # The card is shown once it is decoded; its colours are right from its
    # first picture or never.
    found = e2e.wait_for(30, lambda: shown_patches(player, size)[0] is not None, 0.2)
    shown_right = bool(found) and matches()
    if not shown_right and seen.get("image"):
        seen["image"].save_png(os.path.join(player.session.artefacts, "%s_%s.png" % (player.mode, name)))
    e2e.check(found, "%s viewer, %s: the card is shown" % (player.mode, name))
    if found:
        e2e.check(shown_right, "%s viewer, %s (%s, %s range): patches within %d levels of ffmpeg's "
                  "(shown %s, ffmpeg %s)" % (player.mode, name, matrix, colour_range, LEVELS,
                                             seen.get("patches"), expected))


def run_mode(session, executable, mode):
    settings = "[main]\nversion=1\n"
    for key, value in (("clientApiPort", session.port), ("clientApiPortEnabled", "true"),
                       ("hardwareRenderingEnabled", "true" if mode == "opengl" else "false"),
                       ("autoPlayEnabled", "false")):
        settings = e2e.set_preference(settings, key, value)
    with open(session.settings, "w") as f:
        f.write(settings)
    player = e2e.Player(session, executable, os.path.join(session.media_dir, CARDS[0][0]), mode)
    try:
        if (e2e.check(e2e.wait_for(60, player.connect, 0.2) is not None, "%s: the player listens" % mode)
                and e2e.check(e2e.wait_for(60, player.find_window, 0.2) is not None, "%s: the window is shown"
                              % mode)):
            for index, card in enumerate(CARDS):
                check_card(player, session.media_dir, card, index == 0)
    finally:
        player.stop("SIGTERM")
        if e2e.failures:
            print("== %s player log\n%s" % (mode, player.log_text()))


def main():
    started = e2e.script_start(__doc__)
    if isinstance(started, int):
        return started
    executable, media_dir, artefacts = started
    session = e2e.Session(executable, media_dir, artefacts)
    try:
        for mode in ("software", "opengl"):
            session.port = e2e.client_api.free_port(e2e.client_api.END_TO_END_PORTS)
            run_mode(session, executable, mode)
    except Exception as error:  # a broken tool call or reply: the player's log tells more
        traceback.print_exc()
        e2e.check(False, "the run went to its end (%s: %s)" % (type(error).__name__, error))
    finally:
        session.close()
    if e2e.failures:
        print("%d check(s) failed" % len(e2e.failures))
        return 1
    print("all colour-card checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
