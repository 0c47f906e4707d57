#!/bin/bash
# Converts every file listed in files.txt to MKV on a Slurm cluster, one file
# per array task. Submit with as many tasks as there are lines:
#   sbatch --array=1-$(wc -l <files.txt) convert-array.sbatch
# Each task's JSON lines land in logs/<job>_<task>.json; a task whose
# conversion failed ends with exit status 1, so `sacct` shows it as FAILED.
#SBATCH --job-name=videotools-convert
#SBATCH --cpus-per-task=2
#SBATCH --mem=2G
#SBATCH --time=02:00:00
#SBATCH --output=logs/%A_%a.json
#SBATCH --error=logs/%A_%a.err
set -euo pipefail
file=$(sed -n "${SLURM_ARRAY_TASK_ID}p" files.txt)
exec videotools convert "$file" --to mkv --json
