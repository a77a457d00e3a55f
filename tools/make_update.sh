#!/usr/bin/env bash
# Makes the files of a Linux release for the update service: the update archive, its minisign
# signature and the release manifest latest.json in the per-platform form.
#
#   tools/make_update.sh [--notes TEXT] PROGRAM_FOLDER VERSION BASE_URL SECRET_KEY OUTPUT_FOLDER
#
# PROGRAM_FOLDER  a built program folder holding mavlin, deno and preload.ts (e.g. build/bin)
# VERSION         the version the program was built with (-DMAVLIN_VERSION), e.g. 1.2.0
# BASE_URL        where the archive will be downloaded from, e.g.
#                 https://updates.mavlin.js.org/releases/1.2.0 (the archive's name is appended)
# SECRET_KEY      the minisign secret key file; minisign asks for its password, if it has one
# OUTPUT_FOLDER   where the three files are written (created when missing)
#
# Writes OUTPUT_FOLDER/mavlin-VERSION-linux-x86_64.zip (exactly mavlin, deno and preload.ts, with
# their permission bits), the same name + .minisig, and latest.json:
#   {"version", "notes", "pub_date" (now, RFC 3339 UTC),
#    "platforms": {"linux-x86_64": {"url": BASE_URL/archive, "signature": base64 of the .minisig}}}
# The secret key is only handed to minisign; nothing of it is written anywhere.
# Needs bash, python3 and minisign. docs/release.md describes the whole release.
set -euo pipefail

usage() {
  echo "usage: tools/make_update.sh [--notes TEXT] PROGRAM_FOLDER VERSION BASE_URL SECRET_KEY OUTPUT_FOLDER" >&2
  exit 2
}
die() {
  echo "make_update: $*" >&2
  exit 1
}

notes=""
notes_given=0
while [[ $# -gt 0 && $1 == --* ]]; do
  case $1 in
    --notes) [[ $# -ge 2 ]] || usage; notes=$2; notes_given=1; shift 2 ;;
    --help) usage ;;
    *) die "unknown option $1" ;;
  esac
done
[[ $# -eq 5 ]] || usage
program_folder=$1 version=$2 base_url=$3 secret_key=$4 output_folder=$5

command -v minisign >/dev/null || die "minisign is not installed"
command -v python3 >/dev/null || die "python3 is not installed"

# The version as the manifest states it: Semantic Versioning, leading "v"s dropped.
while [[ $version == v* ]]; do version=${version#v}; done
semver='^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$'
[[ $version =~ $semver ]] || die "the version \`$2\` is no Semantic Versioning version such as 1.2.0"

case $base_url in
  https://*) ;;
  http://*) echo "make_update: warning: $base_url is not https; the updater refuses it unless built to allow that" >&2 ;;
  *) die "the base URL \`$base_url\` must start with https://" ;;
esac
base_url=${base_url%/}

for file in mavlin deno preload.ts; do
  [[ -f $program_folder/$file ]] || die "$program_folder/$file is missing"
done
[[ -f $secret_key ]] || die "the secret key $secret_key does not exist"

mkdir -p "$output_folder"
archive_name="mavlin-$version-linux-x86_64.zip"
archive="$output_folder/$archive_name"
signature="$archive.minisig"
manifest="$output_folder/latest.json"
[[ $notes_given == 1 ]] || notes="Mavlin $version"

# Nothing half-made is left behind: every file is made under a temporary name first.
work=$(mktemp -d "$output_folder/.make-update.XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$program_folder" "$work/$archive_name" <<'PY'
import os, sys, zipfile
folder, archive = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(archive, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=9) as zf:
    for name in ("mavlin", "deno", "preload.ts"):
        # ZipInfo.from_file records the file's Unix permission bits, which the installer keeps
        # for files the program folder does not have yet.
        info = zipfile.ZipInfo.from_file(os.path.join(folder, name), arcname=name)
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(os.path.join(folder, name), "rb") as source:
            zf.writestr(info, source.read())
PY

minisign -S -s "$secret_key" -m "$work/$archive_name" -x "$work/$archive_name.minisig" \
  || die "minisign could not sign the archive"

python3 - "$version" "$notes" "$base_url/$archive_name" "$work/$archive_name.minisig" "$work/latest.json" <<'PY'
import base64, datetime, json, sys
version, notes, url, signature_file, manifest = sys.argv[1:6]
with open(signature_file, "rb") as f:
    signature = base64.b64encode(f.read()).decode("ascii")
pub_date = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0).strftime("%Y-%m-%dT%H:%M:%SZ")
document = {
    "version": version,
    "notes": notes,
    "pub_date": pub_date,
    "platforms": {"linux-x86_64": {"url": url, "signature": signature}},
}
with open(manifest, "w", encoding="utf-8") as f:
    json.dump(document, f, indent=2, ensure_ascii=False)
    f.write("\n")
PY

mv -f "$work/$archive_name" "$archive"
mv -f "$work/$archive_name.minisig" "$signature"
mv -f "$work/latest.json" "$manifest"
echo "$archive"
echo "$signature"
echo "$manifest"
