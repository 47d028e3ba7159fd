#!/usr/bin/env python3
"""What "Emission-Guided" is worth in renders of the Nodal Area Light's uneven examples.

For each scene (nodal-u-ramp, nodal-window-pane, and the window pane again with a network that
depends on the spot: its colour times Info's Cosine), under each falloff (none, linear with range
6, inverse distance and inverse square with range 2), the light is set to quality 4 and to each
sampling in turn (Area, Solid Angle, Emission-Guided) and rendered with one render thread, one
camera sample per pixel, over many seeds. Each render's RMS error is taken against a converged
render (the mean of renders at quality 32, Area and Solid Angle in turn); the time per pixel is
the CPU time of renders 16 times the size, net of start-up (the same command for an image of
8 x 6 pixels; the least of each over three seeds, --timings). The
figure of merit is the time to equal RMS: a setting needs (RMS^2 t) / (RMS_other^2 t_other) times
the other's time for the same noise; each cell is Emission-Guided's speed-up over Area, then over
Solid Angle (above 1 it pays), each with the lower end of its 95 % interval in brackets: the
seeds' squared errors are independent, so the log of each mean has the standard error
sd / (mean sqrt(seeds)), and a ratio's lower end is ratio exp(-1.96 sqrt(se_a^2 + se_b^2)) (the
times, least of three renders, are taken as exact). --scenes and --falloffs pick rows.

Run by hand (python3 bench/emission_noise.py, after a native build); it is no test. It prints a
Markdown table, and each measurement on standard error.
"""
import argparse
import copy
import json
import math
import os
import statistics
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from render_noise import Renderer, rms  # noqa: E402

AREA, SOLID_ANGLE, EMISSION_GUIDED = 0, 1, 2
SAMPLINGS = {AREA: "Area", SOLID_ANGLE: "Solid Angle", EMISSION_GUIDED: "Emission-Guided"}


def nodal_lights(scene):
    return [i for i in scene["items"] if i.get("light", {}).get("server") == "OrvNodalAreaLight"]


def spot_dependent(scene):
    """The scene with each Nodal Area Light's colour times its samples' cosine at the light (Info's
    Cosine, which changes with the spot), through a Mix from black."""
    scene = copy.deepcopy(scene)
    for item in nodal_lights(scene):
        network = item["light"]["network"]
        info = next(n["name"] for n in network["nodes"] if n["type"] == "OrvsAreaLightNode")
        network["nodes"].append({"name": "Facing", "type": "Mix"})
        for connection in network["connections"]:
            if connection["to"] == "Root.Color":
                connection["to"] = "Facing.B"
        network["connections"] += [{"from": f"{info}.Cosine", "to": "Facing.Factor"},
                                   {"from": "Facing.Color", "to": "Root.Color"}]
    return scene


def with_settings(scene, quality, sampling, falloff):
    scene = copy.deepcopy(scene)
    for item in nodal_lights(scene):
        light = item["light"]
        settings = [b for b in light.get("settings", []) if b["id"] not in ("QLTY", "SMPL")]
        settings.insert(0, {"id": "QLTY", "values": [quality]})
        if sampling != AREA:
            settings.insert(1, {"id": "SMPL", "values": [sampling]})
        light["settings"] = settings
        if falloff:
            light["falloff"] = falloff
            light["range"] = 6.0 if falloff == "linear" else 2.0
    return scene


def mean_image(images):
    total = [0.0] * len(images[0])
    for image in images:
        for i, value in enumerate(image):
            total[i] += value
    return [v / len(images) for v in total]


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--layout-sim", default=os.path.join(root, "build/native/bin/layout-sim"))
    parser.add_argument("--quality", type=int, default=4)
    parser.add_argument("--seeds", type=int, default=8, help="renders per setting")
    parser.add_argument("--reference-quality", type=int, default=32)
    parser.add_argument("--reference-seeds", type=int, default=8)
    parser.add_argument("--size", default="160x120", help="the image's size, W x H")
    parser.add_argument("--timing-size", default="640x480", help="the timed renders' size, W x H")
    parser.add_argument("--jobs", type=int, default=4, help="renders at once (each on one thread)")
    parser.add_argument("--scenes", default="ramp,window,spot",
                        help="which scenes, of ramp (nodal-u-ramp), window (nodal-window-pane) and spot "
                             "(the window pane with a spot-dependent network)")
    parser.add_argument("--falloffs", default="none,linear,inverseDistance,inverseSquare")
    parser.add_argument("--timings", type=int, default=3, help="timed renders a setting (the least is taken)")
    args = parser.parse_args()
    size = tuple(int(v) for v in args.size.split("x"))
    timing_size = tuple(int(v) for v in args.timing_size.split("x"))
    examples = os.path.join(root, "examples")
    with open(os.path.join(examples, "nodal-u-ramp.json")) as f:
        ramp = json.load(f)
    with open(os.path.join(examples, "nodal-window-pane.json")) as f:
        window = json.load(f)
    scenes = {"ramp": ("nodal-u-ramp", ramp), "window": ("nodal-window-pane", window),
              "spot": ("nodal-window-pane, colour x Info Cosine", spot_dependent(window))}
    scenes = [scenes[key] for key in args.scenes.split(",")]
    falloffs = [None if name == "none" else name for name in args.falloffs.split(",")]

    print("| scene | falloff | RMS Area / SA / EG | EG speed-up over Area | over Solid Angle "
          "| Solid Angle over Area |")
    print("|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as folder, ThreadPoolExecutor(max_workers=args.jobs) as pool:
        renderer = Renderer(args.layout_sim, folder)
        for name, scene in scenes:
            for falloff in falloffs:
                jobs = [(renderer.scene_file(with_settings(scene, args.reference_quality, k % 2, falloff)),
                         100000 + k) for k in range(args.reference_seeds)]
                reference = mean_image(list(pool.map(
                    lambda job: renderer.render(job[0], job[1], size=size)[0], jobs)))
                merit = {}
                for sampling in SAMPLINGS:
                    path = renderer.scene_file(with_settings(scene, args.quality, sampling, falloff))
                    seeds = range(1, args.seeds + 1)
                    renders = list(pool.map(lambda seed: renderer.render(path, seed, size=size)[0], seeds))
                    timings = range(1, args.timings + 1)
                    timed = list(pool.map(lambda seed: renderer.render(path, seed, size=timing_size, keep=False)[1],
                                          timings))
                    starts = list(pool.map(lambda seed: renderer.render(path, seed, size=(8, 6))[1], timings))
                    errors = [rms(image, reference) ** 2 for image in renders]
                    mean = statistics.mean(errors)
                    log_error = statistics.stdev(errors) / (mean * math.sqrt(len(errors)))
                    error = math.sqrt(mean)
                    seconds = max(min(timed) - min(starts), 1e-4)
                    merit[sampling] = (error, seconds, log_error)
                    print(f"{name} | {falloff or 'none'} | {SAMPLINGS[sampling]}: RMS {error:.5f}, "
                          f"{seconds:.3f} s", file=sys.stderr, flush=True)

                def speed_up(a, b):  # b's time to a's noise, over a's, [the lower end of its interval]
                    (ea, ta, la), (eb, tb, lb) = merit[a], merit[b]
                    ratio = (eb * eb * tb) / (ea * ea * ta)
                    return f"{ratio:.2f} [{ratio * math.exp(-1.96 * math.hypot(la, lb)):.2f}]"

                rmses = " / ".join(f"{merit[s][0]:.4f}" for s in SAMPLINGS)
                print(f"| {name} | {falloff or 'none'} | {rmses} | {speed_up(EMISSION_GUIDED, AREA)} "
                      f"| {speed_up(EMISSION_GUIDED, SOLID_ANGLE)} | {speed_up(SOLID_ANGLE, AREA)} |",
                      flush=True)


if __name__ == "__main__":
    main()
