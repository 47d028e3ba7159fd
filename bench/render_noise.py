#!/usr/bin/env python3
"""What a light's "Sampling" setting is worth in renders of the example scenes.

For each scene (and, with --inverse-square, each scene with a Nodal Area Light again with its
lights' falloff set to inverse square, and with --falloff to linear or inverse distance), every light is set to each quality and each sampling in
turn and the scene rendered with one render thread and one camera sample per pixel, with several
seeds. Each render's RMS error is taken against a converged render (the mean of many renders at a
high quality, on all cores), and its CPU time net of start-up (the same command for an image of
8 x 6 pixels; the least of each over the seeds; at qualities below 8 from a larger image, see
timing_scale). The figure of merit is the time each setting needs for equal noise: at one
quality, Area needs (RMS_area^2 t_area) / (RMS^2 t) times the time Solid Angle needs, since the squared
error of an unbiased render falls as 1 / time. Above 1 the setting pays. Each cell of the table
is RMS_area / RMS at equal quality, then that ratio of times, then in brackets the lower end of
its 95 % interval: the squared errors of the seeds are independent, so the log of each mean has
the standard error sd / (mean sqrt(seeds)), and the ratio's lower end is
ratio exp(-1.96 sqrt(se_area^2 + se^2)) (the times, least of the seeds, are taken as exact).

Run by hand (scripts/bench-noise); it is no test. It prints a Markdown table, and each
measurement on standard error.
"""
import argparse
import array
import copy
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

SAMPLING_AREA, SAMPLING_SOLID_ANGLE, SAMPLING_SKY_GUIDED = 0, 1, 2
SAMPLING_NAMES = {SAMPLING_SOLID_ANGLE: "solid angle", SAMPLING_SKY_GUIDED: "sky-guided"}
LIGHT_SERVERS = ("OrvNodalAreaLight", "OrvExitPortalLight")


def read_pfm(path):
    with open(path, "rb") as f:
        kind = f.readline().strip()
        width, height = (int(x) for x in f.readline().split())
        scale = float(f.readline())
        data = array.array("f")
        data.frombytes(f.read())
    if scale > 0:  # big-endian
        data.byteswap()
    channels = 3 if kind == b"PF" else 1
    assert len(data) == width * height * channels, path
    return data


def rms(image, reference):
    total = 0.0
    for a, b in zip(image, reference):
        total += (a - b) * (a - b)
    return math.sqrt(total / len(image))


FALLOFF_NAMES = {"linear": "linear", "inverseDistance": "inverse distance", "inverseSquare": "inverse square"}


def with_settings(scene, quality, sampling, falloff, manual_intensity=False):
    """The scene with every plug-in light at this quality and sampling (and, with
    manual_intensity, every Exit Portal's "Automatic Intensity" off)."""
    scene = copy.deepcopy(scene)
    for item in scene["items"]:
        light = item.get("light")
        if item.get("type") != "light" or light.get("server") not in LIGHT_SERVERS:
            continue
        settings = [b for b in light.get("settings", []) if b["id"] not in ("QLTY", "SMPL")]
        if manual_intensity and light.get("server") == "OrvExitPortalLight":
            settings = [b for b in settings if b["id"] != "AUTO"] + [{"id": "AUTO", "values": [0]}]
        settings.insert(0, {"id": "QLTY", "values": [quality]})
        if sampling != SAMPLING_AREA:
            settings.insert(1, {"id": "SMPL", "values": [sampling]})
        light["settings"] = settings
        if falloff:
            light["falloff"] = falloff
            # A linear falloff reaches nothing beyond its range: 6 lights the whole room.
            light.setdefault("range", 6.0 if falloff == "linear" else 2.0)
    return scene


def has_nodal_light(scene):
    return any(i.get("light", {}).get("server") == "OrvNodalAreaLight" for i in scene["items"])


class Renderer:
    def __init__(self, layout_sim, folder):
        self.layout_sim = layout_sim
        self.folder = folder
        self.count = 0

    def scene_file(self, scene):
        self.count += 1
        path = os.path.join(self.folder, f"scene{self.count}.json")
        with open(path, "w") as f:
            json.dump(scene, f)
        return path

    def render(self, scene_path, seed, threads=1, size=None, keep=True):
        """Renders; returns (image, CPU seconds of the process); the image is None unless kept."""
        out = f"{scene_path}.{seed}.{threads}.{size}.pfm"
        command = [self.layout_sim, "render", scene_path, "-o", out, "--threads", str(threads),
                   "--aa", "1", "--seed", str(seed)]
        if size:
            command += ["--width", str(size[0]), "--height", str(size[1])]
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(process.pid, 0)
        error = process.stderr.read().decode()
        process.stderr.close()
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"render failed: {' '.join(command)}\n{error}")
        image = read_pfm(out) if keep else None
        os.remove(out)
        return image, usage.ru_utime + usage.ru_stime


def reference_image(renderer, scene, args):
    """The mean of many renders at a high quality, both samplings, args.jobs at once."""
    jobs = []
    for k in range(args.reference_seeds):
        sampling = SAMPLING_AREA if k % 2 == 0 else SAMPLING_SOLID_ANGLE
        path = renderer.scene_file(with_settings(scene, args.reference_quality, sampling,
                                                 args.variant_falloff, args.manual_intensity))
        jobs.append((path, 100000 + k))
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        images = list(pool.map(lambda job: renderer.render(job[0], job[1])[0], jobs))
    mean = array.array("d", [0.0]) * len(images[0])
    for image in images:
        for i, value in enumerate(image):
            mean[i] += value
    return array.array("d", (v / len(images) for v in mean))


def timing_scale(quality):
    """How many times wider and taller the image is rendered for its time: at low qualities a
    render of the scene's size takes a few hundredths of a second beside a start-up of some
    tenths, and its net time would be a small difference of two large, disturbed numbers. The
    image's pixels grow with the scale squared, its light samples per pixel with the quality
    squared; every pixel costs as much at any size, so the time per pixel is what is compared."""
    return max(1, 8 // quality)


def measure(renderer, scene, quality, sampling, reference, args):
    path = renderer.scene_file(with_settings(scene, quality, sampling, args.variant_falloff,
                                             args.manual_intensity))
    render = scene.get("render", {})
    scale = timing_scale(quality)
    timed_size = (render.get("width", 640) * scale, render.get("height", 480) * scale)
    errors, times, start_ups = [], [], []
    for seed in range(1, args.seeds + 1):
        start_ups.append(renderer.render(path, seed, size=(8, 6))[1])
        image, seconds = renderer.render(path, seed)
        errors.append(rms(image, reference) ** 2)
        if scale > 1:
            seconds = renderer.render(path, seed, size=timed_size, keep=False)[1]
        times.append(seconds)
    # Every seed does the same work: the least time of each is the one least disturbed by the
    # rest of the machine.
    net = (min(times) - min(start_ups)) / (scale * scale)
    mean = statistics.mean(errors)
    log_error = statistics.stdev(errors) / (mean * math.sqrt(len(errors))) if len(errors) > 1 else math.inf
    return math.sqrt(mean), max(net, 1e-4), log_error


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("scenes", nargs="*", help="scene files (default: examples/*.json)")
    parser.add_argument("--layout-sim", default=os.path.join(root, "build/native/bin/layout-sim"))
    parser.add_argument("--qualities", default="1,2,4,8,16")
    parser.add_argument("--seeds", type=int, default=3, help="renders per setting")
    parser.add_argument("--reference-quality", type=int, default=32)
    parser.add_argument("--reference-seeds", type=int, default=8)
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count()),
                        help="reference renders run at once (default 4)")
    parser.add_argument("--json", help="also write every cell's figures to this file")
    parser.add_argument("--sampling", type=int, choices=sorted(SAMPLING_NAMES), default=SAMPLING_SOLID_ANGLE,
                        help="the choice measured against Area: 1 Solid Angle, 2 Sky-Guided (portals only)")
    parser.add_argument("--falloff", action="append", default=[], choices=sorted(FALLOFF_NAMES),
                        help="also each scene with a Nodal Area Light with its lights' falloff set to this "
                             "(range 2; may be given more than once)")
    parser.add_argument("--inverse-square", action="store_true",
                        help="also each scene with a Nodal Area Light under inverse-square falloff")
    parser.add_argument("--manual-intensity", action="store_true",
                        help="every Exit Portal's \"Automatic Intensity\" off, so that the light item's "
                             "falloff applies: the falloff variants then cover portal scenes too")
    args = parser.parse_args()
    scenes = args.scenes or sorted(
        os.path.join(root, "examples", f) for f in os.listdir(os.path.join(root, "examples"))
        if f.endswith(".json"))
    qualities = [int(q) for q in args.qualities.split(",")]

    print("| scene | falloff | " + " | ".join(f"q {q}" for q in qualities) + " |")
    print("|---|---|" + "---|" * len(qualities))
    records = []
    with tempfile.TemporaryDirectory() as folder:
        for scene_path in scenes:
            # Image references are relative to the scene's folder: the scene's files come along.
            for name in os.listdir(os.path.dirname(scene_path)):
                if not name.endswith(".json"):
                    shutil.copy(os.path.join(os.path.dirname(scene_path), name), folder)
            with open(scene_path) as f:
                scene = json.load(f)
            renderer = Renderer(args.layout_sim, folder)
            falloffs = (["inverseSquare"] if args.inverse_square else []) + args.falloff
            variants = [None] + (falloffs if has_nodal_light(scene) or args.manual_intensity else [])
            for falloff in variants:
                args.variant_falloff = falloff
                reference = reference_image(renderer, scene, args)
                cells = []
                for quality in qualities:
                    area = measure(renderer, scene, quality, SAMPLING_AREA, reference, args)
                    solid = measure(renderer, scene, quality, args.sampling, reference, args)
                    ratio = (area[0] ** 2 * area[1]) / (solid[0] ** 2 * solid[1])
                    lower = ratio * math.exp(-1.96 * math.hypot(area[2], solid[2]))
                    cells.append(f"{area[0] / solid[0]:.2f} / {ratio:.2f} [{lower:.2f}]")
                    records.append({"scene": os.path.basename(scene_path), "falloff": falloff or "as shipped",
                                    "quality": quality, "area_rms": area[0], "area_seconds": area[1],
                                    "rms": solid[0], "seconds": solid[1], "ratio": ratio, "lower": lower})
                    if args.json:
                        with open(args.json, "w") as f:
                            json.dump(records, f, indent=1)
                    print(f"  {os.path.basename(scene_path)} q{quality}: area rms {area[0]:.4g} "
                          f"{area[1]:.3f} s, {SAMPLING_NAMES[args.sampling]} rms {solid[0]:.4g} {solid[1]:.3f} s",
                          file=sys.stderr)
                falloff = FALLOFF_NAMES[falloff] if falloff else "as shipped"
                print(f"| {os.path.basename(scene_path)} | {falloff} | " + " | ".join(cells) + " |",
                      flush=True)


if __name__ == "__main__":
    main()
