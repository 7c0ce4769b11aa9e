#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo validate, offline.
# usage: metadata.sh PACKAGING_DIR
set -euo pipefail
desktop-file-validate "$1/se.stavlunda.Stavlunda.desktop"
appstreamcli validate --no-net --pedantic "$1/se.stavlunda.Stavlunda.metainfo.xml"
echo "1 passed, 0 failed"
