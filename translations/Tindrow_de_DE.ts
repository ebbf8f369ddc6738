<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en_US">
<context>
    <name>ChipMap</name>
    <message>
        <source>not reached</source>
        <translation>nicht erreicht</translation>
    </message>
    <message>
        <source>good</source>
        <translation>gut</translation>
    </message>
    <message>
        <source>erased</source>
        <translation>gelöscht</translation>
    </message>
    <message>
        <source>factory bad</source>
        <translation>ab Werk defekt</translation>
    </message>
    <message>
        <source>ECC-corrected</source>
        <translation>per ECC korrigiert</translation>
    </message>
    <message>
        <source>unstable</source>
        <translation>instabil</translation>
    </message>
    <message>
        <source>differs from the file</source>
        <translation>weicht von der Datei ab</translation>
    </message>
    <message>
        <source>failed during this job</source>
        <translation>bei diesem Auftrag fehlgeschlagen</translation>
    </message>
    <message>
        <source>uncorrectable</source>
        <translation>nicht korrigierbar</translation>
    </message>
    <message>
        <source>NOR block at 0x%1 (%2 bytes): %3</source>
        <translation>NOR-Block bei 0x%1 (%2 Bytes): %3</translation>
    </message>
    <message>
        <source>NAND %1, block %2 at 0x%3: %4</source>
        <translation>NAND %1, Block %2 bei 0x%3: %4</translation>
    </message>
    <message>
        <source>one cell for %1 blocks, the most urgent state shown</source>
        <translation>eine Zelle für %1 Blöcke, der dringendste Zustand gezeigt</translation>
    </message>
    <message>
        <source>the picture could not be made</source>
        <translation>das Bild konnte nicht erstellt werden</translation>
    </message>
</context>
<context>
    <name>ChipMapView</name>
    <message>
        <source>Save as PNG…</source>
        <translation>Als PNG speichern…</translation>
    </message>
    <message>
        <source>Chip Map</source>
        <translation>Chipkarte</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>The map fills while a NAND or NOR job reads, verifies, checks, flashes or erases blocks.</source>
        <translation>Die Karte füllt sich, während ein NAND- oder NOR-Auftrag Blöcke liest, prüft, beschreibt oder löscht.</translation>
    </message>
</context>
<context>
    <name>DumpManifest</name>
    <message>
        <source>Cannot read %1: %2</source>
        <translation>%1 kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>%1 is not a manifest this program can read</source>
        <translation>%1 ist kein Manifest, das dieses Programm lesen kann</translation>
    </message>
    <message>
        <source>%1 is larger than any manifest (%2 bytes at most)</source>
        <translation>%1 ist größer als jedes Manifest (höchstens %2 Bytes)</translation>
    </message>
    <message>
        <source>%1 records an empty file: nothing to compare</source>
        <translation>%1 verzeichnet eine leere Datei: Es gibt nichts zu vergleichen</translation>
    </message>
</context>
<context>
    <name>FlasherThread</name>
    <message>
        <source>Failed to write the manifest %1: %2</source>
        <translation>Das Manifest %1 konnte nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>%1 is not a manifest written by this program: it was left as it is, and no manifest was written</source>
        <translation>%1 ist kein Manifest dieses Programms: Die Datei blieb, wie sie ist, und es wurde kein Manifest geschrieben</translation>
    </message>
    <message>
        <source>NOR verify</source>
        <translation>NOR-Prüfung</translation>
    </message>
    <message>
        <source>NAND verify</source>
        <translation>NAND-Prüfung</translation>
    </message>
    <message>
        <source>Partial dump kept as %1: %2, SHA-256 %3, CRC-32 %4</source>
        <translation>Unvollständiger Auszug aufbewahrt als %1: %2, SHA-256 %3, CRC-32 %4</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>keine reguläre Datei</translation>
    </message>
    <message>
        <source>The board stopped answering at address 0x%1</source>
        <translation>Das Board hat bei Adresse 0x%1 aufgehört zu antworten</translation>
    </message>
    <message>
        <source>The board stopped answering at block %1@NAND %2</source>
        <translation>Das Board hat bei Block %1@NAND %2 aufgehört zu antworten</translation>
    </message>
    <message>
        <source>Failed to open %1 for writing: %2</source>
        <translation>%1 konnte nicht zum Schreiben geöffnet werden: %2</translation>
    </message>
    <message>
        <source>Failed to write file %1: %2</source>
        <translation>Datei %1 konnte nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>Failed to open %1 for reading: %2</source>
        <translation>%1 konnte nicht zum Lesen geöffnet werden: %2</translation>
    </message>
    <message>
        <source>The board was found, but this user may not open it: install the udev rule (see README).</source>
        <translation>Das Board wurde gefunden, aber dieser Benutzer darf es nicht öffnen: Installieren Sie die udev-Regel (siehe README).</translation>
    </message>
    <message>
        <source>The board was found, but another program is using the board.</source>
        <translation>Das Board wurde gefunden, aber ein anderes Programm verwendet das Board.</translation>
    </message>
    <message>
        <source>The board was found, but it could not be opened; the reason is written to standard error.</source>
        <translation>Das Board wurde gefunden, konnte aber nicht geöffnet werden; der Grund steht in der Standardfehlerausgabe.</translation>
    </message>
    <message>
        <source>The board may be out of step with the program: unplug it and plug it in again.</source>
        <translation>Das Board ist möglicherweise nicht mehr im Gleichschritt mit dem Programm: Ziehen Sie es ab und stecken Sie es wieder ein.</translation>
    </message>
    <message>
        <source>The board is in use by process %1</source>
        <translation>Das Board wird von Prozess %1 verwendet</translation>
    </message>
    <message>
        <source>Several boards are connected: choose the one to use.</source>
        <translation>Mehrere Boards sind angeschlossen: Wählen Sie das zu verwendende aus.</translation>
    </message>
    <message>
        <source>The board was reset first: a program that ended early had left it inside a command.</source>
        <translation>Das Board wurde zuerst zurückgesetzt: Ein vorzeitig beendetes Programm hatte es mitten in einem Befehl hinterlassen.</translation>
    </message>
    <message>
        <source>The board has not answered for 5 s: check the cable. The job goes on when it answers again; Cancel stops it.</source>
        <translation>Das Board antwortet seit 5 s nicht: Prüfen Sie das Kabel. Der Auftrag geht weiter, sobald es wieder antwortet; Abbrechen beendet ihn.</translation>
    </message>
    <message>
        <source>The board was disconnected and did not come back within %1 s: the job was given up.</source>
        <translation>Die Verbindung zum Board wurde getrennt und kam nicht innerhalb von %1 s zurück: Der Auftrag wurde aufgegeben.</translation>
    </message>
    <message>
        <source>The board did not answer for %1 s: the job was given up.</source>
        <translation>Das Board hat %1 s lang nicht geantwortet: Der Auftrag wurde aufgegeben.</translation>
    </message>
    <message>
        <source>A transfer error left a gap in the commands the board received: the job was given up, and the board is reset before its next use.</source>
        <translation>Ein Übertragungsfehler hat eine Lücke in den Befehlen hinterlassen, die das Board erhalten hat: Der Auftrag wurde aufgegeben, und das Board wird vor seiner nächsten Verwendung zurückgesetzt.</translation>
    </message>
    <message>
        <source>Finished</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>NOR dump</source>
        <translation>NOR-Auslesen</translation>
    </message>
    <message>
        <source>NOR flash</source>
        <translation>NOR-Flashen</translation>
    </message>
    <message>
        <source>NOR erase</source>
        <translation>NOR-Löschen</translation>
    </message>
    <message>
        <source>CFI dump</source>
        <translation>CFI-Auslesen</translation>
    </message>
    <message>
        <source>NOR identification</source>
        <translation>NOR-Erkennung</translation>
    </message>
    <message>
        <source>NAND identification</source>
        <translation>NAND-Erkennung</translation>
    </message>
    <message>
        <source>NAND dump</source>
        <translation>NAND-Auslesen</translation>
    </message>
    <message>
        <source>NAND flash</source>
        <translation>NAND-Flashen</translation>
    </message>
    <message>
        <source>NAND erase</source>
        <translation>NAND-Löschen</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 von %2</translation>
    </message>
    <message>
        <source>%1 blocks</source>
        <translation>%1 Blöcke</translation>
    </message>
    <message>
        <source>%1 of %2 blocks</source>
        <translation>%1 von %2 Blöcken</translation>
    </message>
    <message>
        <source>NAND %1: %2 (%3)</source>
        <translation>NAND %1: %2 (%3)</translation>
    </message>
    <message>
        <source>block %1@NAND %2</source>
        <translation>Block %1@NAND %2</translation>
    </message>
    <message>
        <source>1 failure</source>
        <translation>1 Fehler</translation>
    </message>
    <message>
        <source>%1 failures</source>
        <translation>%1 Fehler</translation>
    </message>
    <message>
        <source>%1, first at %2</source>
        <translation>%1, zuerst bei %2</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 Bytes</translation>
    </message>
    <message>
        <source>%1 KiB</source>
        <translation>%1 KiB</translation>
    </message>
    <message>
        <source>%1 MiB</source>
        <translation>%1 MiB</translation>
    </message>
    <message>
        <source>%1 GiB</source>
        <translation>%1 GiB</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1/s</source>
        <translation>%1/s</translation>
    </message>
    <message>
        <source>%1 completed: %2 in %3 (%4)</source>
        <translation>%1 abgeschlossen: %2 in %3 (%4)</translation>
    </message>
    <message>
        <source>%1 canceled after %2 in %3 (%4)</source>
        <translation>%1 abgebrochen nach %2 in %3 (%4)</translation>
    </message>
    <message>
        <source>%1 stopped at a failure after %2 in %3 (%4): %5</source>
        <translation>%1 bei einem Fehler angehalten nach %2 in %3 (%4): %5</translation>
    </message>
    <message>
        <source>%1 completed with %2: %3 in %4 (%5)</source>
        <translation>%1 abgeschlossen mit %2: %3 in %4 (%5)</translation>
    </message>
    <message>
        <source>%1 ended by an error after %2 in %3: %4</source>
        <translation>%1 durch einen Fehler beendet nach %2 in %3: %4</translation>
    </message>
    <message>
        <source>File %1: %2, SHA-256 %3, CRC-32 %4</source>
        <translation>Datei %1: %2, SHA-256 %3, CRC-32 %4</translation>
    </message>
    <message>
        <source>The image %1 holds %2, the range takes %3 of it: its last %4 would be left out</source>
        <translation>Das Abbild %1 umfasst %2, der Bereich nimmt %3 davon auf: seine letzten %4 würden ausgelassen</translation>
    </message>
    <message>
        <source>The image %1 is empty: there is nothing to flash</source>
        <translation>Das Abbild %1 ist leer: es gibt nichts zu flashen</translation>
    </message>
    <message>
        <source>; the part that went to the chip: %1, SHA-256 %2</source>
        <translation>; der Teil, der in den Chip ging: %1, SHA-256 %2</translation>
    </message>
    <message>
        <source>Device not found! Check the USB cable, that the udev rule is installed (see README) and that no other program is using the board.</source>
        <translation>Gerät nicht gefunden! Prüfen Sie das USB-Kabel, ob die udev-Regel installiert ist (siehe README) und dass kein anderes Programm das Board verwendet.</translation>
    </message>
    <message>
        <source>; the range covers %1 of the %2 on the board</source>
        <translation>; der Bereich umfasst %1 der %2 auf dem Board</translation>
    </message>
    <message>
        <source>; the range spans %1, the board holds %2</source>
        <translation>; der Bereich umfasst %1, das Board hält %2</translation>
    </message>
    <message>
        <source>Address 0x%1</source>
        <translation>Adresse 0x%1</translation>
    </message>
    <message>
        <source>Block %1@NAND %2</source>
        <translation>Block %1@NAND %2</translation>
    </message>
    <message>
        <source>%1 read differently every time: %2 bits changed over %3 reads</source>
        <translation>%1 las sich jedes Mal anders: %2 Bits änderten sich über %3 Lesungen</translation>
    </message>
    <message>
        <source>%1 read differently: %2 bits changed over %3 reads</source>
        <translation>%1 las sich unterschiedlich: %2 Bits änderten sich über %3 Lesungen</translation>
    </message>
    <message>
        <source>Stable over %1 reads</source>
        <translation>Stabil über %1 Lesungen</translation>
    </message>
    <message>
        <source>%1 of %2 chunks read differently over %3 reads; each bit was taken as most reads gave it</source>
        <translation>%1 von %2 Abschnitten lasen sich über %3 Lesungen unterschiedlich; jedes Bit wurde so übernommen, wie die meisten Lesungen es ergaben</translation>
    </message>
    <message>
        <source>address 0x%1</source>
        <translation>Adresse 0x%1</translation>
    </message>
    <message>
        <source>No read of %1 gave the bytes kept: its copy in the file is a vote, not a read</source>
        <translation>Keine Lesung von %1 ergab die behaltenen Bytes: seine Kopie in der Datei ist eine Mehrheitsentscheidung, keine Lesung</translation>
    </message>
    <message>
        <source>NOR blank check</source>
        <translation>NOR-Leerprüfung</translation>
    </message>
    <message>
        <source>NAND blank check</source>
        <translation>NAND-Leerprüfung</translation>
    </message>
    <message>
        <source>NAND bad-block scan</source>
        <translation>NAND-Bad-Block-Suche</translation>
    </message>
    <message>
        <source>The board&apos;s lock cannot be taken safely (%1), so another process could use the board at the same time. Remove or fix that folder; ostwand-cli --no-lock runs without the lock.</source>
        <translation>Die Sperre des Boards lässt sich nicht sicher setzen (%1), ein anderer Prozess könnte das Board also gleichzeitig benutzen. Entfernen oder berichtigen Sie diesen Ordner; ostwand-cli --no-lock arbeitet ohne Sperre.</translation>
    </message>
    <message>
        <source>see standard error</source>
        <translation>siehe Standardfehlerausgabe</translation>
    </message>
    <message>
        <source>The image %1 is empty: there is nothing to compare</source>
        <translation>Das Abbild %1 ist leer: Es gibt nichts zu vergleichen</translation>
    </message>
    <message>
        <source>The image %1 holds %2, less than the %3 of the first block it is compared with: too short to verify</source>
        <translation>Das Abbild %1 enthält %2, weniger als die %3 des ersten Blocks, mit dem es verglichen wird: zu kurz zum Prüfen</translation>
    </message>
    <message>
        <source>a file left there cannot be removed (%1)</source>
        <translation>eine dort liegende Datei lässt sich nicht entfernen (%1)</translation>
    </message>
</context>
<context>
    <name>Global</name>
    <message>
        <source>%1 warning</source>
        <translation>%1-Warnung</translation>
    </message>
    <message>
        <source>Dear user,
By proceeding, you acknowledge that this software is still in beta phase.
It may contain bugs and they should be reported in the forum.
</source>
        <translation>Liebe Benutzerin, lieber Benutzer,
mit dem Fortfahren bestätigen Sie, dass sich diese Software noch in der Betaphase befindet.
Sie kann Fehler enthalten, die im Forum gemeldet werden sollten.
</translation>
    </message>
    <message>
        <source>Binary files (*.bin);;All files (*)</source>
        <translation>Binärdateien (*.bin);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Patch files (*.txt);;All files (*)</source>
        <translation>Patchdateien (*.txt);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Text files (*.txt);;All files (*)</source>
        <translation>Textdateien (*.txt);;Alle Dateien (*)</translation>
    </message>
</context>
<context>
    <name>LineHints</name>
    <message>
        <source>Data line D%1 stuck at 1?</source>
        <translation>Datenleitung D%1 hängt auf 1?</translation>
    </message>
    <message>
        <source>Data line D%1 stuck at 0?</source>
        <translation>Datenleitung D%1 hängt auf 0?</translation>
    </message>
    <message>
        <source>The differences are all on data line(s) %1: a loose contact?</source>
        <translation>Die Abweichungen liegen alle auf Datenleitung(en) %1: ein Wackelkontakt?</translation>
    </message>
    <message>
        <source>These are guesses from the pattern of the differences; the board self-test checks the lines</source>
        <translation>Das sind Vermutungen aus dem Muster der Abweichungen; der Selbsttest der Platine prüft die Leitungen</translation>
    </message>
    <message>
        <source>Bits changed between reads only on data line(s) %1: a loose contact?</source>
        <translation>Bits änderten sich zwischen Lesungen nur auf Datenleitung(en) %1: ein Wackelkontakt?</translation>
    </message>
    <message>
        <source>The bytes repeat every %1: address line A%2 not connected?</source>
        <translation>Die Bytes wiederholen sich alle %1: Adressleitung A%2 nicht verbunden?</translation>
    </message>
    <message>
        <source>These are guesses from the pattern of the bytes read; the board self-test checks the lines</source>
        <translation>Das sind Vermutungen aus dem Muster der gelesenen Bytes; der Selbsttest der Platine prüft die Leitungen</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>%1 (serial %2)</source>
        <translation>%1 (Seriennummer %2)</translation>
    </message>
    <message>
        <source>The board the jobs and tools use</source>
        <translation>Das Board, das die Aufträge und Werkzeuge verwenden</translation>
    </message>
    <message>
        <source>No board</source>
        <translation>Kein Board</translation>
    </message>
    <message>
        <source>Board %1 ready</source>
        <translation>Board %1 bereit</translation>
    </message>
    <message>
        <source>Choose a board…</source>
        <translation>Board auswählen…</translation>
    </message>
    <message>
        <source>%1 boards connected: choose one</source>
        <translation>%1 Boards angeschlossen: eines wählen</translation>
    </message>
    <message>
        <source>Board %1 not connected</source>
        <translation>Board %1 nicht angeschlossen</translation>
    </message>
    <message>
        <source>with serial %1</source>
        <translation>mit Seriennummer %1</translation>
    </message>
    <message>
        <source>Board present, no permission</source>
        <translation>Board vorhanden, keine Berechtigung</translation>
    </message>
    <message>
        <source>Board %1 cannot be opened</source>
        <translation>Board %1 kann nicht geöffnet werden</translation>
    </message>
    <message>
        <source>Save chip map...</source>
        <translation>Chipkarte speichern...</translation>
    </message>
    <message>
        <source>PNG pictures (*.png);;All files (*)</source>
        <translation>PNG-Bilder (*.png);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Failed to save the chip map to %1: %2</source>
        <translation>Die Chipkarte konnte nicht in %1 gespeichert werden: %2</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Common</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>Differential Flash</source>
        <translation>Differenziell flashen</translation>
    </message>
    <message>
        <source>Verify</source>
        <translation>Prüfen</translation>
    </message>
    <message>
        <source>Abort on error</source>
        <translation>Bei Fehler abbrechen</translation>
    </message>
    <message>
        <source>16 Bit</source>
        <translation>16 Bit</translation>
    </message>
    <message>
        <source>Swap Bytes</source>
        <translation>Bytes tauschen</translation>
    </message>
    <message>
        <source>Cycle period:</source>
        <translation>Zykluszeit:</translation>
    </message>
    <message>
        <source>Presets</source>
        <translation>Voreinstellungen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Neu</translation>
    </message>
    <message>
        <source>NOR</source>
        <translation>NOR</translation>
    </message>
    <message>
        <source>Flash...</source>
        <translation>Flashen...</translation>
    </message>
    <message>
        <source>Dump...</source>
        <translation>Auslesen...</translation>
    </message>
    <message>
        <source>Erase...</source>
        <translation>Löschen...</translation>
    </message>
    <message>
        <source>Dump CFI...</source>
        <translation>CFI auslesen...</translation>
    </message>
    <message>
        <source>Device Size</source>
        <translation>Chipgröße</translation>
    </message>
    <message>
        <source>x</source>
        <translation>x</translation>
    </message>
    <message>
        <source>1 byte total</source>
        <translation>1 Byte gesamt</translation>
    </message>
    <message>
        <source>Erase block regions</source>
        <translation>Löschblock-Regionen</translation>
    </message>
    <message>
        <source>Region 1</source>
        <translation>Region 1</translation>
    </message>
    <message>
        <source>0 byte total</source>
        <translation>0 Byte gesamt</translation>
    </message>
    <message>
        <source>Region 2</source>
        <translation>Region 2</translation>
    </message>
    <message>
        <source>Region 3</source>
        <translation>Region 3</translation>
    </message>
    <message>
        <source>Region 4</source>
        <translation>Region 4</translation>
    </message>
    <message>
        <source>Custom range</source>
        <translation>Eigener Bereich</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Anfang</translation>
    </message>
    <message>
        <source>End</source>
        <translation>Ende</translation>
    </message>
    <message>
        <source>If this is checked, the offset in the file will always be the same
as the offset in the flash. If it is unchecked, it will be offset by
the number of bytes in start. Unchecked is the mode that was
used before this setting was added.</source>
        <translation>Wenn dies angekreuzt ist, ist der Versatz in der Datei immer derselbe
wie der Versatz im Flash. Wenn nicht, ist er um die Anzahl der Bytes
im Anfang verschoben. Nicht angekreuzt ist die Arbeitsweise, die vor
dieser Einstellung galt.</translation>
    </message>
    <message>
        <source>Synchronous with file</source>
        <translation>Synchron zur Datei</translation>
    </message>
    <message>
        <source>Detect</source>
        <translation>Erkennen</translation>
    </message>
    <message>
        <source>Buffered write (default)</source>
        <translation>Gepuffert (Standard)</translation>
    </message>
    <message>
        <source>Single word program</source>
        <translation>Einzelwort programmieren</translation>
    </message>
    <message>
        <source>Double word program</source>
        <translation>Doppelwort programmieren</translation>
    </message>
    <message>
        <source>max. bytes</source>
        <translation>max. Bytes</translation>
    </message>
    <message>
        <source>NAND</source>
        <translation>NAND</translation>
    </message>
    <message>
        <source>NAND 1</source>
        <translation>NAND 1</translation>
    </message>
    <message>
        <source>Pages per Block:</source>
        <translation>Seiten je Block:</translation>
    </message>
    <message>
        <source>Block Count:</source>
        <translation>Blockanzahl:</translation>
    </message>
    <message>
        <source>Custom Range</source>
        <translation>Eigener Bereich</translation>
    </message>
    <message>
        <source>Block Start:</source>
        <translation>Erster Block:</translation>
    </message>
    <message>
        <source>Block End:</source>
        <translation>Letzter Block:</translation>
    </message>
    <message>
        <source>Big Block</source>
        <translation>Großer Block</translation>
    </message>
    <message>
        <source>Raw</source>
        <translation>Roh</translation>
    </message>
    <message>
        <source>NAND 2</source>
        <translation>NAND 2</translation>
    </message>
    <message>
        <source>Patcher</source>
        <translation>Patcher</translation>
    </message>
    <message>
        <source>Input file:</source>
        <translation>Eingabedatei:</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Durchsuchen</translation>
    </message>
    <message>
        <source>Patch file:</source>
        <translation>Patchdatei:</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Anwenden</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Werkzeuge</translation>
    </message>
    <message>
        <source>Automated tests</source>
        <translation>Automatische Tests</translation>
    </message>
    <message>
        <source>Test for shorts</source>
        <translation>Auf Kurzschlüsse prüfen</translation>
    </message>
    <message>
        <source>This button tests the device for shorts. Use this when you have nothing connected to the device because you will get false positives otherwise.</source>
        <translation>Diese Schaltfläche prüft das Gerät auf Kurzschlüsse. Verwenden Sie sie nur, wenn nichts am Gerät angeschlossen ist, sonst gibt es Fehlmeldungen.</translation>
    </message>
    <message>
        <source>Manual testing helpers</source>
        <translation>Hilfen für manuelle Tests</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>The address to set, 23 bits, prefix with 0x for base 16 (hex) or b for base 2 (binary)</source>
        <translation>Die zu setzende Adresse, 23 Bit, mit 0x für Basis 16 (hex) oder b für Basis 2 (binär)</translation>
    </message>
    <message>
        <source>Set</source>
        <translation>Setzen</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Daten</translation>
    </message>
    <message>
        <source>The data to set, 16 bits, prefix with 0x for base 16 (hex) or b for base 2 (binary)</source>
        <translation>Die zu setzenden Daten, 16 Bit, mit 0x für Basis 16 (hex) oder b für Basis 2 (binär)</translation>
    </message>
    <message>
        <source>%1 error</source>
        <translation>%1-Fehler</translation>
    </message>
    <message>
        <source>%1 warning</source>
        <translation>%1-Warnung</translation>
    </message>
    <message>
        <source>A job is still running.
Cancel it and close the window?</source>
        <translation>Ein Auftrag läuft noch.
Ihn abbrechen und das Fenster schließen?</translation>
    </message>
    <message>
        <source>%1ns</source>
        <translation>%1 ns</translation>
    </message>
    <message>
        <source>No NANDs have been enabled, nothing to do!</source>
        <translation>Kein NAND ist aktiviert, nichts zu tun!</translation>
    </message>
    <message>
        <source>Dump destination...</source>
        <translation>Ziel des Auslesens...</translation>
    </message>
    <message>
        <source>Flash source...</source>
        <translation>Quelle zum Flashen...</translation>
    </message>
    <message>
        <source>CFI dump destination...</source>
        <translation>Ziel des CFI-Auslesens...</translation>
    </message>
    <message>
        <source>%1 total</source>
        <translation>%1 gesamt</translation>
    </message>
    <message>
        <source>Patch input file...</source>
        <translation>Eingabedatei für den Patch...</translation>
    </message>
    <message>
        <source>Patch file...</source>
        <translation>Patchdatei...</translation>
    </message>
    <message>
        <source>No input file selected!</source>
        <translation>Keine Eingabedatei gewählt!</translation>
    </message>
    <message>
        <source>No patch file selected!</source>
        <translation>Keine Patchdatei gewählt!</translation>
    </message>
    <message>
        <source>Patch output file...</source>
        <translation>Ausgabedatei des Patches...</translation>
    </message>
    <message>
        <source>No patch output file selected!</source>
        <translation>Keine Ausgabedatei für den Patch gewählt!</translation>
    </message>
    <message>
        <source>Patching was successful!</source>
        <translation>Patchen war erfolgreich!</translation>
    </message>
    <message>
        <source>--- Predefined ---</source>
        <translation>--- Vordefiniert ---</translation>
    </message>
    <message>
        <source>Default settings</source>
        <translation>Standardeinstellungen</translation>
    </message>
    <message>
        <source>NOR Spansion S29GL128N90TFIR2</source>
        <translation>NOR Spansion S29GL128N90TFIR2</translation>
    </message>
    <message>
        <source>NOR Spansion S29GL128P90TFIR2</source>
        <translation>NOR Spansion S29GL128P90TFIR2</translation>
    </message>
    <message>
        <source>NOR Macronix MX29GL128ELT2I-90G</source>
        <translation>NOR Macronix MX29GL128ELT2I-90G</translation>
    </message>
    <message>
        <source>NOR Samsung K8Q2815UQB-PI4B</source>
        <translation>NOR Samsung K8Q2815UQB-PI4B</translation>
    </message>
    <message>
        <source>Dual NAND Samsung K9F1G08U0A/B-PIB0</source>
        <translation>Doppel-NAND Samsung K9F1G08U0A/B-PIB0</translation>
    </message>
    <message>
        <source>NAND HYNIX HY27US08281A</source>
        <translation>NAND HYNIX HY27US08281A</translation>
    </message>
    <message>
        <source>--- User defined ---</source>
        <translation>--- Benutzerdefiniert ---</translation>
    </message>
    <message>
        <source>Name for preset:</source>
        <translation>Name der Voreinstellung:</translation>
    </message>
    <message>
        <source>%1 shorts information</source>
        <translation>%1-Kurzschlussprüfung</translation>
    </message>
    <message>
        <source>The board is in use by a running job. Wait until it has finished.</source>
        <translation>Das Gerät wird von einem laufenden Auftrag benutzt. Warten Sie, bis er beendet ist.</translation>
    </message>
    <message>
        <source>No shorts found! Device is properly working.</source>
        <translation>Keine Kurzschlüsse gefunden! Das Gerät arbeitet einwandfrei.</translation>
    </message>
    <message>
        <source>Shorts found! Please check %1!</source>
        <translation>Kurzschlüsse gefunden! Bitte %1 prüfen!</translation>
    </message>
    <message>
        <source>Listing stopped after %1 boundaries</source>
        <translation>Auflistung nach %1 Grenzen beendet</translation>
    </message>
    <message>
        <source>The board stopped answering, so the test was not completed. Please reconnect the board and try again.</source>
        <translation>Die Platine antwortet nicht mehr, der Test wurde daher nicht abgeschlossen. Bitte die Platine neu verbinden und es erneut versuchen.</translation>
    </message>
    <message>
        <source>Reads the chips&apos; ID and CFI table and sets Device Size, the erase block regions and the buffered write size from them</source>
        <translation>Liest ID und CFI-Tabelle der Chips und stellt daraus Chipgröße, Löschblock-Regionen und die Größe des gepufferten Schreibens ein</translation>
    </message>
    <message>
        <source>Read Layout</source>
        <translation>Aufteilung lesen</translation>
    </message>
    <message>
        <source>Reads the chip&apos;s ID and sets Pages per Block, Block Count and Big Block from it</source>
        <translation>Liest die ID des Chips und stellt daraus Seiten je Block, Blockanzahl und Großer Block ein</translation>
    </message>
    <message>
        <source>Read ID</source>
        <translation>ID lesen</translation>
    </message>
    <message>
        <source>Save log…</source>
        <translation>Protokoll speichern…</translation>
    </message>
    <message>
        <source>%1/s</source>
        <translation>%1/s</translation>
    </message>
    <message>
        <source>%1:%2 left</source>
        <translation>noch %1:%2</translation>
    </message>
    <message>
        <source>The log keeps the last %1 lines; older lines were dropped</source>
        <translation>Das Protokoll behält die letzten %1 Zeilen; ältere Zeilen wurden entfernt</translation>
    </message>
    <message>
        <source>Save log...</source>
        <translation>Protokoll speichern...</translation>
    </message>
    <message>
        <source>Failed to save the log to %1: %2</source>
        <translation>Das Protokoll konnte nicht in %1 gespeichert werden: %2</translation>
    </message>
    <message>
        <source>blocks %1–%2 on NAND %3</source>
        <translation>Blöcke %1–%2 auf NAND %3</translation>
    </message>
    <message>
        <source>Erase %1?</source>
        <translation>%1 löschen?</translation>
    </message>
    <message>
        <source> and </source>
        <translation> und </translation>
    </message>
    <message>
        <source>Erase %1 on NOR (%2 chips)?</source>
        <translation>%1 auf NOR (%2 Chips) löschen?</translation>
    </message>
    <message>
        <source>Erase %1 on NOR?</source>
        <translation>%1 auf NOR löschen?</translation>
    </message>
    <message>
        <source>%1 lines of %2 were skipped:
%3</source>
        <translation>%1 Zeilen von %2 wurden übersprungen:
%3</translation>
    </message>
    <message>
        <source>Patching finished with 1 line skipped</source>
        <translation>Patchen beendet, 1 Zeile übersprungen</translation>
    </message>
    <message>
        <source>Patching finished with %1 lines skipped</source>
        <translation>Patchen beendet, %1 Zeilen übersprungen</translation>
    </message>
    <message>
        <source>Delete the preset &quot;%1&quot;?</source>
        <translation>Die Voreinstellung „%1“ löschen?</translation>
    </message>
    <message>
        <source>Device not found! No programmer board answered, so the board was not tested. Connect the board and try again.</source>
        <translation>Gerät nicht gefunden! Keine Programmer-Platine hat geantwortet, die Platine wurde daher nicht geprüft. Schließen Sie die Platine an und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Encountered malformed line, skipping!</source>
        <translation>Fehlerhafte Zeile, wird übersprungen!</translation>
    </message>
    <message>
        <source>Encountered malformed offset, skipping!</source>
        <translation>Fehlerhafter Versatz, wird übersprungen!</translation>
    </message>
    <message>
        <source>Encountered malformed length, skipping!</source>
        <translation>Fehlerhafte Länge, wird übersprungen!</translation>
    </message>
    <message>
        <source>Failed to find patch file &quot;%1&quot;, skipping!</source>
        <translation>Patchdaten „%1“ nicht gefunden, wird übersprungen!</translation>
    </message>
    <message>
        <source>Patch file is too short, skipping!</source>
        <translation>Patchdaten zu kurz, wird übersprungen!</translation>
    </message>
    <message>
        <source>Line %1 &quot;%2&quot;: %3</source>
        <translation>Zeile %1 „%2“: %3</translation>
    </message>
    <message>
        <source>%1 lines of %2 write past the end of the input file %3, which makes the output longer than the input. Write them?</source>
        <translation>%1 Zeilen von %2 schreiben über das Ende der Eingabedatei %3 hinaus, wodurch die Ausgabe länger als die Eingabe wird. Sollen sie geschrieben werden?</translation>
    </message>
    <message>
        <source>The patch reaches past the end of the input file (0x%1 bytes), skipping!</source>
        <translation>Der Patch reicht über das Ende der Eingabedatei (0x%1 Bytes) hinaus, wird übersprungen!</translation>
    </message>
    <message>
        <source>Patch file &quot;%1&quot; is not a regular file, skipping!</source>
        <translation>Patchdatei „%1“ ist keine reguläre Datei, wird übersprungen!</translation>
    </message>
    <message>
        <source>Some lines of the patch file &quot;%1&quot; were skipped; the output file &quot;%2&quot; holds the others!</source>
        <translation>Einige Zeilen der Patchdatei „%1“ wurden übersprungen; die Ausgabedatei „%2“ enthält die übrigen!</translation>
    </message>
    <message>
        <source>The input file &quot;%1&quot; is not a regular file!</source>
        <translation>Die Eingabedatei „%1“ ist keine reguläre Datei!</translation>
    </message>
    <message>
        <source>The patch file &quot;%1&quot; is not a regular file!</source>
        <translation>Die Patchdatei „%1“ ist keine reguläre Datei!</translation>
    </message>
    <message>
        <source>The output file &quot;%1&quot; is not a regular file!</source>
        <translation>Die Ausgabedatei „%1“ ist keine reguläre Datei!</translation>
    </message>
    <message>
        <source>The output file &quot;%1&quot; must not be the input file!</source>
        <translation>Die Ausgabedatei „%1“ darf nicht die Eingabedatei sein!</translation>
    </message>
    <message>
        <source>The output file &quot;%1&quot; must not be the patch file!</source>
        <translation>Die Ausgabedatei „%1“ darf nicht die Patchdatei sein!</translation>
    </message>
    <message>
        <source>Failed to copy the input file &quot;%1&quot; to the output file &quot;%2&quot;%3!</source>
        <translation>Die Eingabedatei „%1“ konnte nicht in die Ausgabedatei „%2“ kopiert werden%3!</translation>
    </message>
    <message>
        <source>Failed to open the patch file &quot;%1&quot; for reading%2!</source>
        <translation>Die Patchdatei „%1“ konnte nicht zum Lesen geöffnet werden%2!</translation>
    </message>
    <message>
        <source>Failed to write the output file &quot;%1&quot;%2!</source>
        <translation>Die Ausgabedatei „%1“ konnte nicht geschrieben werden%2!</translation>
    </message>
    <message>
        <source>%1.

Flash only its first %2?</source>
        <translation>%1.

Nur die ersten %2 davon flashen?</translation>
    </message>
    <message>
        <source>Erase-block boundaries of the layout (byte offsets, decimal):</source>
        <translation>Grenzen der Löschblöcke des Layouts (Byte-Offsets, dezimal):</translation>
    </message>
    <message>
        <source>The settings were changed since the preset &quot;%1&quot; was chosen or saved. Switch to &quot;%2&quot; and drop the changes?</source>
        <translation>Die Einstellungen wurden geändert, seit die Voreinstellung „%1“ gewählt oder gespeichert wurde. Zu „%2“ wechseln und die Änderungen verwerfen?</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is the name of a predefined preset; choose another name.</source>
        <translation>„%1“ ist der Name einer vordefinierten Voreinstellung; wählen Sie einen anderen Namen.</translation>
    </message>
    <message>
        <source>A preset named &quot;%1&quot; exists already. Save the current settings over it?</source>
        <translation>Eine Voreinstellung namens „%1“ gibt es bereits. Die aktuellen Einstellungen darüber speichern?</translation>
    </message>
    <message>
        <source>Address lines set to %1</source>
        <translation>Adressleitungen auf %1 gesetzt</translation>
    </message>
    <message>
        <source>Data lines set to %1</source>
        <translation>Datenleitungen auf %1 gesetzt</translation>
    </message>
    <message>
        <source>The board stopped answering.</source>
        <translation>Das Board antwortet nicht mehr.</translation>
    </message>
    <message>
        <source>Address lines not set to %1: %2</source>
        <translation>Adressleitungen nicht auf %1 gesetzt: %2</translation>
    </message>
    <message>
        <source>Data lines not set to %1: %2</source>
        <translation>Datenleitungen nicht auf %1 gesetzt: %2</translation>
    </message>
    <message>
        <source>The settings cannot be read (%1): stored presets, the window&apos;s size and the last folders are not available in this run</source>
        <translation>Die Einstellungen können nicht gelesen werden (%1): gespeicherte Voreinstellungen, die Fenstergröße und die letzten Ordner stehen in diesem Lauf nicht zur Verfügung</translation>
    </message>
    <message>
        <source>%1.

With the chips&apos; layout the job&apos;s range spans %2.</source>
        <translation>%1.

Mit der Aufteilung der Chips umfasst der Bereich des Auftrags %2.</translation>
    </message>
    <message>
        <source>Use the chips&apos; layout</source>
        <translation>Aufteilung der Chips verwenden</translation>
    </message>
    <message>
        <source>Keep mine</source>
        <translation>Meine behalten</translation>
    </message>
    <message>
        <source>Reads</source>
        <translation>Lesungen</translation>
    </message>
    <message>
        <source>How often dumps, verify and blank checks read each chunk. Above 1, a chunk whose reads differ is read up to four more times and each bit is kept as most reads gave it; the bits that changed are listed.</source>
        <translation>Wie oft Auslesen, Prüfen und Leerprüfung jeden Abschnitt lesen. Über 1 wird ein Abschnitt, dessen Lesungen abweichen, bis zu viermal mehr gelesen und jedes Bit so behalten, wie die meisten Lesungen es ergaben; die Bits, die sich änderten, werden aufgeführt.</translation>
    </message>
    <message>
        <source>Verify...</source>
        <translation>Prüfen...</translation>
    </message>
    <message>
        <source>Blank Check</source>
        <translation>Leerprüfung</translation>
    </message>
    <message>
        <source>Compares the range with an image file without writing anything</source>
        <translation>Vergleicht den Bereich mit einer Abbilddatei, ohne etwas zu schreiben</translation>
    </message>
    <message>
        <source>Checks that every erase block of the range is erased, without writing anything</source>
        <translation>Prüft, ob jeder Löschblock des Bereichs gelöscht ist, ohne etwas zu schreiben</translation>
    </message>
    <message>
        <source>Compares the chip&apos;s block range with an image file without writing anything</source>
        <translation>Vergleicht den Blockbereich des Chips mit einer Abbilddatei, ohne etwas zu schreiben</translation>
    </message>
    <message>
        <source>Checks that every block of the chip&apos;s range is erased, without writing anything</source>
        <translation>Prüft, ob jeder Block des Chipbereichs gelöscht ist, ohne etwas zu schreiben</translation>
    </message>
    <message>
        <source>Verify against...</source>
        <translation>Prüfen gegen...</translation>
    </message>
    <message>
        <source>Verify NAND %1 against...</source>
        <translation>NAND %1 prüfen gegen...</translation>
    </message>
    <message>
        <source>Scan</source>
        <translation>Scannen</translation>
    </message>
    <message>
        <source>Lists the blocks of the chip&apos;s range that carry the maker&apos;s bad-block mark, reading only the mark</source>
        <translation>Listet die Blöcke im Bereich des Chips auf, die eine Bad-Block-Markierung des Herstellers tragen; liest nur die Markierung</translation>
    </message>
    <message>
        <source>Skip bad blocks</source>
        <translation>Defekte Blöcke überspringen</translation>
    </message>
    <message>
        <source>Dump and Flash read each block&apos;s bad-block mark first: a marked block is dumped as 0xFF and left alone by a flash, and every other block keeps its offset in the file</source>
        <translation>Auslesen und Flashen lesen zuerst die Bad-Block-Markierung jedes Blocks: ein markierter Block wird als 0xFF ausgelesen und beim Flashen nicht angetastet, und jeder andere Block behält seinen Offset in der Datei</translation>
    </message>
    <message>
        <source>Verify with ECC</source>
        <translation>Mit ECC vergleichen</translation>
    </message>
    <message>
        <source>Verify checks each differing page against the 1-bit Hamming ECC that Linux&apos;s software ECC keeps in the spare area (needs Raw): bits the ECC corrects fail nothing, and the chip map shows the corrected and the uncorrectable blocks</source>
        <translation>Der Vergleich prüft jede abweichende Seite mit dem 1-Bit-Hamming-ECC, den Linux&apos; Software-ECC im Spare-Bereich ablegt (braucht Raw): Bits, die der ECC korrigiert, gelten nicht als Fehler, und die Chipkarte zeigt die korrigierten und die nicht korrigierbaren Blöcke</translation>
    </message>
</context>
<context>
    <name>NandBlankCheckThread</name>
    <message>
        <source>%1 of %2 blocks blank</source>
        <translation>%1 von %2 Blöcken leer</translation>
    </message>
    <message>
        <source>Checking NAND %1</source>
        <translation>Prüfe NAND %1</translation>
    </message>
    <message>
        <source>Checking block %1</source>
        <translation>Prüfe Block %1</translation>
    </message>
    <message>
        <source>Block %1@NAND %2 carries a bad-block mark and was not checked</source>
        <translation>Block %1@NAND %2 trägt eine Bad-Block-Markierung und wurde nicht geprüft</translation>
    </message>
    <message>
        <source>Block %1@NAND %2 is not blank: page %3 holds %4 bytes other than 0xFF, the first at offset 0x%5 (0x%6)</source>
        <translation>Block %1@NAND %2 ist nicht leer: Seite %3 enthält %4 Bytes ungleich 0xFF, das erste bei Offset 0x%5 (0x%6)</translation>
    </message>
    <message>
        <source>Checking NAND 1 &amp; 2</source>
        <translation>Prüfe NAND 1 &amp; 2</translation>
    </message>
    <message>
        <source>Checking block %1@NAND %2</source>
        <translation>Prüfe Block %1@NAND %2</translation>
    </message>
</context>
<context>
    <name>NandCommonThread</name>
    <message>
        <source>NAND %1 not processed: pages per block and block count must not be 0</source>
        <translation>NAND %1 nicht bearbeitet: Seiten pro Block und Blockanzahl dürfen nicht 0 sein</translation>
    </message>
    <message>
        <source>NAND %1 not processed: a block of %2 pages of %3 bytes is larger than %4 bytes</source>
        <translation>NAND %1 nicht bearbeitet: ein Block aus %2 Seiten zu %3 Bytes ist größer als %4 Bytes</translation>
    </message>
    <message>
        <source>NAND %1 not processed: %2 blocks of %3 pages exceed 32-bit page addresses</source>
        <translation>NAND %1 nicht bearbeitet: %2 Blöcke zu %3 Seiten überschreiten 32-Bit-Seitenadressen</translation>
    </message>
    <message>
        <source>NAND %1 not processed: block range %2 to %3 is not within the chip&apos;s %4 blocks</source>
        <translation>NAND %1 nicht bearbeitet: der Blockbereich %2 bis %3 liegt nicht innerhalb der %4 Blöcke des Chips</translation>
    </message>
    <message>
        <source>Block %1@NAND %2 carries a bad-block mark</source>
        <translation>Block %1@NAND %2 trägt eine Bad-Block-Markierung</translation>
    </message>
    <message>
        <source>Reading the bad-block marks of NAND %1</source>
        <translation>Lese die Bad-Block-Markierungen von NAND %1</translation>
    </message>
    <message>
        <source>NAND %1: %2 blocks marked bad are skipped and keep their place</source>
        <translation>NAND %1: %2 als defekt markierte Blöcke werden übersprungen und behalten ihren Platz</translation>
    </message>
</context>
<context>
    <name>NandDumpThread</name>
    <message>
        <source>Dumping NAND %1</source>
        <translation>Lese NAND %1 aus</translation>
    </message>
    <message>
        <source>Dumping block %1</source>
        <translation>Lese Block %1 aus</translation>
    </message>
    <message>
        <source>Verification of block %1 failed</source>
        <translation>Prüfung von Block %1 fehlgeschlagen</translation>
    </message>
    <message>
        <source>Dumping NAND 1 &amp; 2</source>
        <translation>Lese NAND 1 und 2 aus</translation>
    </message>
    <message>
        <source>Dumping block %1@NAND 1 and %2@NAND 2</source>
        <translation>Lese Block %1@NAND 1 und %2@NAND 2 aus</translation>
    </message>
    <message>
        <source>Verification of block %1@NAND %2 failed</source>
        <translation>Überprüfung von Block %1@NAND %2 fehlgeschlagen</translation>
    </message>
</context>
<context>
    <name>NandEraseThread</name>
    <message>
        <source>Block %1 may be half-erased: its status did not arrive</source>
        <translation>Block %1 ist möglicherweise nur halb gelöscht: Sein Status ist nicht angekommen</translation>
    </message>
    <message>
        <source>Block %1@NAND %2 may be half-erased: its status did not arrive</source>
        <translation>Block %1@NAND %2 ist möglicherweise nur halb gelöscht: Sein Status ist nicht angekommen</translation>
    </message>
    <message>
        <source>Erasing NAND 1 &amp; 2</source>
        <translation>Lösche NAND 1 &amp; 2</translation>
    </message>
    <message>
        <source>Erasing block %1@NAND %2</source>
        <translation>Lösche Block %1@NAND %2</translation>
    </message>
    <message>
        <source>Found bad block %1@NAND %2</source>
        <translation>Defekter Block %1@NAND %2 gefunden</translation>
    </message>
    <message>
        <source>Verification of block %1@NAND %2 failed</source>
        <translation>Prüfung von Block %1@NAND %2 fehlgeschlagen</translation>
    </message>
    <message>
        <source>Erasing NAND %1</source>
        <translation>Lösche NAND %1</translation>
    </message>
    <message>
        <source>Erasing block %1</source>
        <translation>Lösche Block %1</translation>
    </message>
    <message>
        <source>Found bad block %1</source>
        <translation>Defekter Block %1 gefunden</translation>
    </message>
    <message>
        <source>Verification of block %1 failed</source>
        <translation>Prüfung von Block %1 fehlgeschlagen</translation>
    </message>
</context>
<context>
    <name>NandFlashThread</name>
    <message>
        <source>Block %1 may be half-erased: its status did not arrive</source>
        <translation>Block %1 ist möglicherweise nur halb gelöscht: Sein Status ist nicht angekommen</translation>
    </message>
    <message>
        <source>Block %1@NAND %2 may be half-erased: its status did not arrive</source>
        <translation>Block %1@NAND %2 ist möglicherweise nur halb gelöscht: Sein Status ist nicht angekommen</translation>
    </message>
    <message>
        <source>Flashing NAND 1 &amp; 2</source>
        <translation>Flashe NAND 1 &amp; 2</translation>
    </message>
    <message>
        <source>Erasing block %1@NAND %2</source>
        <translation>Lösche Block %1@NAND %2</translation>
    </message>
    <message>
        <source>Flashing block %1@NAND %2</source>
        <translation>Flashe Block %1@NAND %2</translation>
    </message>
    <message>
        <source>Verifying block %1@NAND %2</source>
        <translation>Prüfe Block %1@NAND %2</translation>
    </message>
    <message>
        <source>Found bad block %1@NAND %2</source>
        <translation>Defekter Block %1@NAND %2 gefunden</translation>
    </message>
    <message>
        <source>Block %1@NAND %2 may be half-written: its status did not arrive</source>
        <translation>Block %1@NAND %2 ist möglicherweise nur halb geschrieben: Sein Status ist nicht angekommen</translation>
    </message>
    <message>
        <source>Verification of block %1@NAND %2 failed</source>
        <translation>Prüfung von Block %1@NAND %2 fehlgeschlagen</translation>
    </message>
    <message>
        <source>Block %1 may be half-written: its status did not arrive</source>
        <translation>Block %1 ist möglicherweise nur halb geschrieben: Sein Status ist nicht angekommen</translation>
    </message>
    <message>
        <source>The file ends before block %1; blocks %1 to %2 are left unchanged</source>
        <translation>Die Datei endet vor Block %1; die Blöcke %1 bis %2 bleiben unverändert</translation>
    </message>
    <message>
        <source>The file ends inside block %1; the rest of it is written as 0xFF</source>
        <translation>Die Datei endet innerhalb von Block %1; der Rest wird als 0xFF geschrieben</translation>
    </message>
    <message>
        <source>Reading block %1</source>
        <translation>Lese Block %1</translation>
    </message>
    <message>
        <source>Flashing NAND %1</source>
        <translation>Flashe NAND %1</translation>
    </message>
    <message>
        <source>Nothing to flash!</source>
        <translation>Nichts zu flashen!</translation>
    </message>
    <message>
        <source>Erasing block %1</source>
        <translation>Lösche Block %1</translation>
    </message>
    <message>
        <source>Found bad block %1</source>
        <translation>Defekter Block %1 gefunden</translation>
    </message>
    <message>
        <source>Flashing block %1</source>
        <translation>Flashe Block %1</translation>
    </message>
    <message>
        <source>Verifying block %1</source>
        <translation>Prüfe Block %1</translation>
    </message>
    <message>
        <source>Verification of block %1 failed</source>
        <translation>Prüfung von Block %1 fehlgeschlagen</translation>
    </message>
    <message>
        <source>Failed to read block %1 from %2: %3</source>
        <translation>Block %1 konnte nicht aus %2 gelesen werden: %3</translation>
    </message>
    <message>
        <source>Failed to open %1 for reading: %2</source>
        <translation>%1 konnte nicht zum Lesen geöffnet werden: %2</translation>
    </message>
    <message>
        <source>Failed to open %1 for reading: %2 (NAND %3 reads the chosen file&apos;s name with &quot;.%4&quot; appended)</source>
        <translation>%1 konnte nicht zum Lesen geöffnet werden: %2 (NAND %3 liest den gewählten Dateinamen mit angehängtem „.%4“)</translation>
    </message>
    <message>
        <source>The image is longer than the range: its last %1 are left out</source>
        <translation>Das Abbild ist länger als der Bereich: seine letzten %1 werden ausgelassen</translation>
    </message>
</context>
<context>
    <name>NandIdentifyThread</name>
    <message>
        <source>NAND 1</source>
        <translation>NAND 1</translation>
    </message>
    <message>
        <source>NAND 2</source>
        <translation>NAND 2</translation>
    </message>
    <message>
        <source>%1: no chip answered</source>
        <translation>%1: kein Chip hat geantwortet</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1: the ONFI parameter page failed its CRC check; copy %2 was used</source>
        <translation>%1: die ONFI-Parameterseite hat die CRC-Prüfung nicht bestanden; Kopie %2 wurde verwendet</translation>
    </message>
    <message>
        <source>%1: no copy of the ONFI parameter page passed its CRC check; the ID bytes were used</source>
        <translation>%1: keine Kopie der ONFI-Parameterseite hat die CRC-Prüfung bestanden; die ID-Bytes wurden verwendet</translation>
    </message>
    <message>
        <source>%1: the layout was not changed: %2</source>
        <translation>%1: die Aufteilung wurde nicht geändert: %2</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>manufacturer %1 (%2), device %3</source>
        <translation>Hersteller %1 (%2), Baustein %3</translation>
    </message>
    <message>
        <source>%1, ONFI %2 %3</source>
        <translation>%1, ONFI %2 %3</translation>
    </message>
    <message>
        <source>%1, geometry unknown</source>
        <translation>%1, Geometrie unbekannt</translation>
    </message>
    <message>
        <source>%1, %2 + %3 bytes per page, %4 pages per block, %5 blocks</source>
        <translation>%1, %2 + %3 Bytes je Seite, %4 Seiten je Block, %5 Blöcke</translation>
    </message>
    <message>
        <source>%1 in %2 units</source>
        <translation>%1 in %2 Einheiten</translation>
    </message>
    <message>
        <source>%1, 16-bit bus</source>
        <translation>%1, 16-Bit-Bus</translation>
    </message>
    <message>
        <source>its geometry is unknown</source>
        <translation>seine Geometrie ist unbekannt</translation>
    </message>
    <message>
        <source>it is a 16-bit chip; the board drives NAND chips 8 bits wide</source>
        <translation>es ist ein 16-Bit-Chip; die Platine steuert NAND-Chips mit 8 Bit an</translation>
    </message>
    <message>
        <source>pages of %1 + %2 bytes are neither 512 + 16 nor 2048 + 64</source>
        <translation>Seiten mit %1 + %2 Bytes sind weder 512 + 16 noch 2048 + 64</translation>
    </message>
    <message>
        <source>%1 pages per block is not in the list</source>
        <translation>%1 Seiten je Block stehen nicht in der Liste</translation>
    </message>
    <message>
        <source>%1 blocks is not in the list</source>
        <translation>%1 Blöcke stehen nicht in der Liste</translation>
    </message>
</context>
<context>
    <name>NandScanThread</name>
    <message>
        <source>Scanning NAND %1 for bad blocks</source>
        <translation>Suche Bad Blocks auf NAND %1</translation>
    </message>
    <message>
        <source>NAND %1: none of %2 blocks carries a bad-block mark</source>
        <translation>NAND %1: keiner von %2 Blöcken trägt eine Bad-Block-Markierung</translation>
    </message>
    <message>
        <source>NAND %1: %2 of %3 blocks carry a bad-block mark</source>
        <translation>NAND %1: %2 von %3 Blöcken tragen eine Bad-Block-Markierung</translation>
    </message>
</context>
<context>
    <name>NandVerifyThread</name>
    <message>
        <source>Verifying NAND 1 &amp; 2</source>
        <translation>Prüfe NAND 1 &amp; 2</translation>
    </message>
    <message>
        <source>Verifying block %1@NAND %2</source>
        <translation>Prüfe Block %1@NAND %2</translation>
    </message>
    <message>
        <source>Verifying NAND %1</source>
        <translation>Prüfe NAND %1</translation>
    </message>
    <message>
        <source>Failed to read block %1 from %2: %3</source>
        <translation>Block %1 konnte nicht aus %2 gelesen werden: %3</translation>
    </message>
    <message>
        <source>Verifying block %1</source>
        <translation>Prüfe Block %1</translation>
    </message>
    <message>
        <source>Block %1@NAND %2 carries a bad-block mark and was not compared</source>
        <translation>Block %1@NAND %2 ist vom Hersteller als defekt markiert und wurde nicht verglichen</translation>
    </message>
    <message>
        <source>Verification of block %1@NAND %2 failed: %3 bytes differ, the first at offset 0x%4</source>
        <translation>Prüfung von Block %1@NAND %2 fehlgeschlagen: %3 Bytes weichen ab, das erste bei Offset 0x%4</translation>
    </message>
    <message>
        <source>%1 ends before block %2 of NAND %3; blocks %2 to %4 were not compared</source>
        <translation>%1 endet vor Block %2 von NAND %3; die Blöcke %2 bis %4 wurden nicht verglichen</translation>
    </message>
    <message>
        <source>%1 is longer than the block range of NAND %2: its last %3 were not compared</source>
        <translation>%1 ist länger als der Blockbereich von NAND %2: seine letzten %3 wurden nicht verglichen</translation>
    </message>
    <message>
        <source>Block %1@NAND %2 is correctable: its %3 differing pages hold bits the ECC corrects</source>
        <translation>Block %1@NAND %2 ist korrigierbar: seine %3 abweichenden Seiten enthalten Bits, die der ECC korrigiert</translation>
    </message>
    <message>
        <source>NAND %1 not verified: the ECC check needs the spare areas (Raw) of 512- or 2048-byte pages</source>
        <translation>NAND %1 nicht geprüft: die ECC-Prüfung braucht die Spare-Bereiche (Roh) von Seiten mit 512 oder 2048 Bytes</translation>
    </message>
</context>
<context>
    <name>NorBlankCheckThread</name>
    <message>
        <source>Checking address 0x%1 (%2)</source>
        <translation>Prüfe Adresse 0x%1 (%2)</translation>
    </message>
    <message>
        <source>Address 0x%1 is not blank: %2 bytes other than 0xFF, the first at 0x%3 (0x%4)</source>
        <translation>Adresse 0x%1 ist nicht leer: %2 Bytes ungleich 0xFF, das erste bei 0x%3 (0x%4)</translation>
    </message>
    <message>
        <source>%1 of %2 blocks blank</source>
        <translation>%1 von %2 Blöcken leer</translation>
    </message>
</context>
<context>
    <name>NorCommonThread</name>
    <message>
        <source>The erase-block regions add up to %1 per chip, the chip holds %2: this job works on 0x%3 to 0x%4 as the regions lay it out</source>
        <translation>Die Löschblock-Regionen ergeben %1 je Chip, der Chip fasst %2: dieser Auftrag arbeitet auf 0x%3 bis 0x%4, wie die Regionen ihn aufteilen</translation>
    </message>
    <message>
        <source>The range reaches past address 0x%1, the end of what the programmer can address</source>
        <translation>Der Bereich reicht über Adresse 0x%1 hinaus, das Ende dessen, was der Programmer adressieren kann</translation>
    </message>
    <message>
        <source>NOR: no chip answered, so the job&apos;s layout could not be compared with the chips&apos;</source>
        <translation>NOR: Kein Chip hat geantwortet, daher konnte die Aufteilung des Auftrags nicht mit der der Chips verglichen werden</translation>
    </message>
    <message>
        <source>NOR: the chip describes no layout (no CFI table), so the job&apos;s layout was not compared with it</source>
        <translation>NOR: Der Chip beschreibt keine Aufteilung (keine CFI-Tabelle), daher wurde die Aufteilung des Auftrags nicht mit ihm verglichen</translation>
    </message>
    <message>
        <source>NOR: the chips&apos; layout cannot be compared with the job&apos;s: %1</source>
        <translation>NOR: Die Aufteilung der Chips kann nicht mit der des Auftrags verglichen werden: %1</translation>
    </message>
    <message>
        <source>NOR: the chips describe a layout other than the job&apos;s. On the board: %1; in the job: %2. The job&apos;s range spans %3, the chips hold %4</source>
        <translation>NOR: Die Chips beschreiben eine andere Aufteilung als der Auftrag. Auf dem Board: %1; im Auftrag: %2. Der Bereich des Auftrags umfasst %3, die Chips halten %4</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>NOR: the job takes the chips&apos; layout: %1</source>
        <translation>NOR: Der Auftrag übernimmt die Aufteilung der Chips: %1</translation>
    </message>
    <message>
        <source>The blocks at %1 are locked down; nothing was written. A reset of the chip (power or RP#) lifts the lock-down</source>
        <translation>Die Blöcke bei %1 sind dauerhaft gesperrt (Lock-down); es wurde nichts geschrieben. Erst ein Reset des Chips (Spannung oder RP#) hebt die Sperre auf</translation>
    </message>
    <message>
        <source>The sectors at %1 are protected; nothing was written. Sector protection is changed only with the chip maker&apos;s procedure</source>
        <translation>Die Sektoren bei %1 sind geschützt; es wurde nichts geschrieben. Der Sektorschutz lässt sich nur mit dem Verfahren des Chipherstellers ändern</translation>
    </message>
    <message numerus="yes">
        <source>Unlocking %n locked block(s) the job writes: %1</source>
        <translation>
            <numerusform>Entsperre %n gesperrten Block, den der Auftrag schreibt: %1</numerusform>
            <numerusform>Entsperre %n gesperrte Blöcke, die der Auftrag schreibt: %1</numerusform>
        </translation>
    </message>
    <message>
        <source>Erase of address 0x%1 failed: %2</source>
        <translation>Löschen von Adresse 0x%1 fehlgeschlagen: %2</translation>
    </message>
    <message>
        <source>Programming of address 0x%1 failed: %2</source>
        <translation>Programmieren von Adresse 0x%1 fehlgeschlagen: %2</translation>
    </message>
    <message>
        <source>Erase of address 0x%1 did not finish</source>
        <translation>Löschen von Adresse 0x%1 wurde nicht fertig</translation>
    </message>
    <message>
        <source>Programming of address 0x%1 did not finish</source>
        <translation>Programmieren von Adresse 0x%1 wurde nicht fertig</translation>
    </message>
    <message>
        <source>Command set: %1</source>
        <translation>Befehlssatz: %1</translation>
    </message>
</context>
<context>
    <name>NorDumpCFIThread</name>
    <message>
        <source>CFI is invalid (does not begin with &quot;QRY&quot;)</source>
        <translation>CFI ist ungültig (beginnt nicht mit &quot;QRY&quot;)</translation>
    </message>
    <message>
        <source>Decoding CFI</source>
        <translation>Dekodiere CFI</translation>
    </message>
    <message>
        <source> - VCC = %1V - %2V</source>
        <translation> - VCC = %1V - %2V</translation>
    </message>
    <message>
        <source> - VPP = %1V - %2V</source>
        <translation> - VPP = %1V - %2V</translation>
    </message>
    <message>
        <source> - VPP = NA</source>
        <translation> - VPP = n. v.</translation>
    </message>
    <message>
        <source> - Timeout per word program = %1us</source>
        <translation> - Zeitlimit pro Wortprogrammierung = %1us</translation>
    </message>
    <message>
        <source> - Timeout for minimum buffer write = %1us</source>
        <translation> - Zeitlimit für minimales Pufferschreiben = %1us</translation>
    </message>
    <message>
        <source> - Timeout for minimum buffer write = NA</source>
        <translation> - Zeitlimit für minimales Pufferschreiben = n. v.</translation>
    </message>
    <message>
        <source> - Timeout per individual block erase = %1ms</source>
        <translation> - Zeitlimit pro Blocklöschung = %1ms</translation>
    </message>
    <message>
        <source> - Timeout for full chip erase = %1ms</source>
        <translation> - Zeitlimit für vollständige Chiplöschung = %1ms</translation>
    </message>
    <message>
        <source> - Timeout for full chip erase = NA</source>
        <translation> - Zeitlimit für vollständige Chiplöschung = n. v.</translation>
    </message>
    <message>
        <source> - Maximum timeout per word program = %1us</source>
        <translation> - Maximales Zeitlimit pro Wortprogrammierung = %1us</translation>
    </message>
    <message>
        <source> - Maximum timeout for write buffer = %1us</source>
        <translation> - Maximales Zeitlimit für Schreibpuffer = %1us</translation>
    </message>
    <message>
        <source> - Maximum timeout for write buffer = NA</source>
        <translation> - Maximales Zeitlimit für Schreibpuffer = n. v.</translation>
    </message>
    <message>
        <source> - Maximum timeout per block erase = %1s</source>
        <translation> - Maximales Zeitlimit pro Blocklöschung = %1s</translation>
    </message>
    <message>
        <source> - Maximum timeout for full chip erase %1ms</source>
        <translation> - Maximales Zeitlimit für vollständige Chiplöschung %1ms</translation>
    </message>
    <message>
        <source> - Maximum timeout for full chip erase = NA</source>
        <translation> - Maximales Zeitlimit für vollständige Chiplöschung = n. v.</translation>
    </message>
    <message>
        <source> - Device size = %1MiB (%2)</source>
        <translation> - Chipgröße = %1MiB (%2)</translation>
    </message>
    <message>
        <source> - Maximum number of bytes for buffered write = %1</source>
        <translation> - Maximale Byteanzahl für gepuffertes Schreiben = %1</translation>
    </message>
    <message>
        <source>8bits only</source>
        <translation>nur 8 Bit</translation>
    </message>
    <message>
        <source>16bits only</source>
        <translation>nur 16 Bit</translation>
    </message>
    <message>
        <source>8bits/16bits</source>
        <translation>8 Bit/16 Bit</translation>
    </message>
    <message>
        <source> - Flash device interface code description = %1</source>
        <translation> - Beschreibung des Schnittstellencodes = %1</translation>
    </message>
    <message>
        <source> - Number of erase block regions = %1</source>
        <translation> - Anzahl der Löschblockbereiche = %1</translation>
    </message>
    <message>
        <source> - Region %1</source>
        <translation> - Bereich %1</translation>
    </message>
    <message>
        <source>    - Region %1 number of erase blocks = %2</source>
        <translation>    - Bereich %1 Anzahl der Löschblöcke = %2</translation>
    </message>
    <message>
        <source>    - Region %1 block size = %2 bytes</source>
        <translation>    - Bereich %1 Blockgröße = %2 Bytes</translation>
    </message>
    <message>
        <source>    - Region %1 block size = %2Kbyte</source>
        <translation>    - Bereich %1 Blockgröße = %2Kbyte</translation>
    </message>
    <message>
        <source>    - Region %1 block size = %2Mbyte</source>
        <translation>    - Bereich %1 Blockgröße = %2Mbyte</translation>
    </message>
    <message>
        <source> - Regions %1 to %2 lie beyond the %3-byte CFI answer and are not decoded</source>
        <translation> - Die Bereiche %1 bis %2 liegen jenseits der %3 Byte langen CFI-Antwort und werden nicht dekodiert</translation>
    </message>
</context>
<context>
    <name>NorDumpThread</name>
    <message>
        <source>Dumping address 0x%1</source>
        <translation>Lese Adresse 0x%1 aus</translation>
    </message>
    <message>
        <source>Verification of address 0x%1 failed</source>
        <translation>Prüfung von Adresse 0x%1 fehlgeschlagen</translation>
    </message>
    <message>
        <source>Failed to write file %1: %2</source>
        <translation>Datei %1 konnte nicht geschrieben werden: %2</translation>
    </message>
</context>
<context>
    <name>NorEraseThread</name>
    <message>
        <source>Erasing address 0x%1 (0x%2 bytes)</source>
        <translation>Lösche Adresse 0x%1 (0x%2 Bytes)</translation>
    </message>
    <message>
        <source>Erase of address 0x%1 did not finish</source>
        <translation>Löschen von Adresse 0x%1 wurde nicht fertig</translation>
    </message>
    <message>
        <source>Verification of address 0x%1 failed</source>
        <translation>Prüfung von Adresse 0x%1 fehlgeschlagen</translation>
    </message>
</context>
<context>
    <name>NorFlashThread</name>
    <message>
        <source>Nothing to flash!</source>
        <translation>Nichts zu flashen!</translation>
    </message>
    <message>
        <source>Erasing address 0x%1 (%2)</source>
        <translation>Lösche Adresse 0x%1 (%2)</translation>
    </message>
    <message>
        <source>Erase of address 0x%1 did not finish</source>
        <translation>Löschen von Adresse 0x%1 wurde nicht fertig</translation>
    </message>
    <message>
        <source>Flashing address 0x%1 (%2)</source>
        <translation>Flashe Adresse 0x%1 (%2)</translation>
    </message>
    <message>
        <source>The chip at address 0x%1 was still busy after its typical program time; the block was programmed again at its longest program time, which the job keeps from here on</source>
        <translation>Der Chip an Adresse 0x%1 war nach seiner typischen Programmierzeit noch beschäftigt; der Block wurde mit seiner längsten Programmierzeit erneut programmiert, die der Auftrag von hier an beibehält</translation>
    </message>
    <message>
        <source>Programming of address 0x%1 did not finish</source>
        <translation>Programmieren von Adresse 0x%1 wurde nicht fertig</translation>
    </message>
    <message>
        <source>Verifying address 0x%1 (%2)</source>
        <translation>Prüfe Adresse 0x%1 (%2)</translation>
    </message>
    <message>
        <source>Verification of address 0x%1 failed</source>
        <translation>Prüfung von Adresse 0x%1 fehlgeschlagen</translation>
    </message>
    <message>
        <source>Reading address 0x%1 (%2)</source>
        <translation>Lese Adresse 0x%1 (%2)</translation>
    </message>
    <message>
        <source>Failed to read file %1: %2</source>
        <translation>Datei %1 konnte nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>The image covers %1 of the range&apos;s %2; the blocks from 0x%3 to 0x%4 are left unchanged</source>
        <translation>Das Abbild deckt %1 der %2 des Bereichs ab; die Blöcke von 0x%3 bis 0x%4 bleiben unverändert</translation>
    </message>
    <message>
        <source>The image covers %1 of the range&apos;s %2</source>
        <translation>Das Abbild deckt %1 der %2 des Bereichs ab</translation>
    </message>
    <message>
        <source>The image ends inside the block at 0x%1; the rest of that block is written as 0xFF</source>
        <translation>Das Abbild endet im Block an 0x%1; der Rest dieses Blocks wird als 0xFF geschrieben</translation>
    </message>
    <message>
        <source>The image is longer than the range: its last %1 are left out</source>
        <translation>Das Abbild ist länger als der Bereich: seine letzten %1 werden ausgelassen</translation>
    </message>
</context>
<context>
    <name>NorIdentifyThread</name>
    <message>
        <source>No chip answered on NOR</source>
        <translation>Kein Chip hat am NOR geantwortet</translation>
    </message>
    <message>
        <source>NOR: %1</source>
        <translation>NOR: %1</translation>
    </message>
    <message>
        <source>NOR: the chip is 16 bits wide, but the bus is set to 8 bits</source>
        <translation>NOR: der Chip ist 16 Bit breit, der Bus ist aber auf 8 Bit eingestellt</translation>
    </message>
    <message>
        <source>NOR: the chip is 8 bits wide, but the bus is set to 16 bits</source>
        <translation>NOR: der Chip ist 8 Bit breit, der Bus ist aber auf 16 Bit eingestellt</translation>
    </message>
    <message>
        <source>NOR: chip %1 differs from chip 1: %2</source>
        <translation>NOR: Chip %1 unterscheidet sich von Chip 1: %2</translation>
    </message>
    <message>
        <source>NOR: chip %1 is the same</source>
        <translation>NOR: Chip %1 ist gleich</translation>
    </message>
    <message>
        <source>NOR: the layout was not changed</source>
        <translation>NOR: die Aufteilung wurde nicht geändert</translation>
    </message>
    <message>
        <source>NOR: the layout was not changed: %1</source>
        <translation>NOR: die Aufteilung wurde nicht geändert: %1</translation>
    </message>
    <message>
        <source>unknown width (code %1)</source>
        <translation>unbekannte Breite (Code %1)</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1 ms</source>
        <translation>%1 ms</translation>
    </message>
    <message>
        <source>%1 us</source>
        <translation>%1 µs</translation>
    </message>
    <message>
        <source>not stated</source>
        <translation>nicht angegeben</translation>
    </message>
    <message>
        <source>%1 (max %2)</source>
        <translation>%1 (max. %2)</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>manufacturer %1 (%2), device %3</source>
        <translation>Hersteller %1 (%2), Baustein %3</translation>
    </message>
    <message>
        <source>%1, no CFI table</source>
        <translation>%1, keine CFI-Tabelle</translation>
    </message>
    <message>
        <source>%1 × %2</source>
        <translation>%1 × %2</translation>
    </message>
    <message>
        <source>%1, %2 %3, %4</source>
        <translation>%1, %2 %3, %4</translation>
    </message>
    <message>
        <source>no erase-block regions</source>
        <translation>keine Löschblock-Regionen</translation>
    </message>
    <message>
        <source>%1, buffer %2</source>
        <translation>%1, Puffer %2</translation>
    </message>
    <message>
        <source>%1, no write buffer</source>
        <translation>%1, kein Schreibpuffer</translation>
    </message>
    <message>
        <source>word program %1, buffer write %2, block erase %3, chip erase %4</source>
        <translation>Wort programmieren %1, Puffer schreiben %2, Block löschen %3, Chip löschen %4</translation>
    </message>
    <message>
        <source>the chip has no CFI table that describes its layout</source>
        <translation>der Chip hat keine CFI-Tabelle, die seine Aufteilung beschreibt</translation>
    </message>
    <message>
        <source>a chip of %1 is beyond the device sizes the NOR tab offers</source>
        <translation>ein Chip mit %1 liegt außerhalb der Chipgrößen, die die NOR-Seite anbietet</translation>
    </message>
    <message numerus="yes">
        <source>%n erase-block region(s), the NOR tab holds one to four</source>
        <translation>
            <numerusform>%n Löschblock-Region, die NOR-Seite fasst eine bis vier</numerusform>
            <numerusform>%n Löschblock-Regionen, die NOR-Seite fasst eine bis vier</numerusform>
        </translation>
    </message>
    <message>
        <source>a region of %1 blocks of %2 is beyond what the NOR tab holds</source>
        <translation>eine Region aus %1 Blöcken zu %2 geht über das hinaus, was die NOR-Seite fasst</translation>
    </message>
    <message>
        <source>its regions cover %1, not the %2 it states</source>
        <translation>seine Regionen umfassen %1, nicht die angegebenen %2</translation>
    </message>
    <message>
        <source>NOR: without CFI the size of chip 1 is unknown, so further chips were not looked for</source>
        <translation>NOR: Ohne CFI ist die Größe von Chip 1 unbekannt, daher wurde nicht nach weiteren Chips gesucht</translation>
    </message>
    <message>
        <source>NOR: at %1, where chip %2 would begin, chip %3 answers again: the board does not tell the two places apart, so it is counted once</source>
        <translation>NOR: Bei %1, wo Chip %2 beginnen würde, antwortet erneut Chip %3: Das Board unterscheidet die beiden Stellen nicht, daher wird er einmal gezählt</translation>
    </message>
    <message>
        <source>NOR: at %1 a chip answers that cannot be told apart from a mirror of an earlier one: the chip count was not changed</source>
        <translation>NOR: Bei %1 antwortet ein Chip, der sich nicht von einem Spiegelbild eines früheren unterscheiden lässt: Die Chipanzahl wurde nicht geändert</translation>
    </message>
    <message>
        <source>NOR: the NOR tab holds no more than %1 chips</source>
        <translation>NOR: Der NOR-Reiter fasst nicht mehr als %1 Chips</translation>
    </message>
    <message>
        <source>NOR: chip %1 would lie beyond the board&apos;s address range and was not looked for</source>
        <translation>NOR: Chip %1 läge jenseits des Adressbereichs des Boards und wurde nicht gesucht</translation>
    </message>
    <message>
        <source>1 chip of %1, %2</source>
        <translation>1 Chip zu %1, %2</translation>
    </message>
    <message>
        <source>%1 chips of %2, %3</source>
        <translation>%1 Chips zu %2, %3</translation>
    </message>
    <message>
        <source>chips of %1, %2</source>
        <translation>Chips zu %1, %2</translation>
    </message>
    <message>
        <source>NOR: the layout the chips describe: %1</source>
        <translation>NOR: Die von den Chips beschriebene Aufteilung: %1</translation>
    </message>
    <message>
        <source>Intel/Sharp extended</source>
        <translation>Intel/Sharp erweitert</translation>
    </message>
    <message>
        <source>AMD/Fujitsu standard</source>
        <translation>AMD/Fujitsu Standard</translation>
    </message>
    <message>
        <source>Intel standard</source>
        <translation>Intel Standard</translation>
    </message>
    <message>
        <source>AMD/Fujitsu extended</source>
        <translation>AMD/Fujitsu erweitert</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>unknown (%1)</source>
        <translation>unbekannt (%1)</translation>
    </message>
    <message>
        <source>programming voltage (VPP) low</source>
        <translation>Programmierspannung (VPP) zu niedrig</translation>
    </message>
    <message>
        <source>block locked</source>
        <translation>Block gesperrt</translation>
    </message>
    <message>
        <source>command sequence error</source>
        <translation>Fehler in der Befehlsfolge</translation>
    </message>
    <message>
        <source>erase failure</source>
        <translation>Löschfehler</translation>
    </message>
    <message>
        <source>program failure</source>
        <translation>Programmierfehler</translation>
    </message>
    <message>
        <source>locked down</source>
        <translation>dauerhaft gesperrt</translation>
    </message>
    <message>
        <source>locked</source>
        <translation>gesperrt</translation>
    </message>
    <message>
        <source>unlocked</source>
        <translation>entsperrt</translation>
    </message>
</context>
<context>
    <name>NorVerifyThread</name>
    <message>
        <source>Failed to read file %1: %2</source>
        <translation>Datei %1 konnte nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>Verifying address 0x%1 (%2)</source>
        <translation>Prüfe Adresse 0x%1 (%2)</translation>
    </message>
    <message>
        <source>Verification of address 0x%1 failed: %2 bytes differ, the first at 0x%3</source>
        <translation>Prüfung von Adresse 0x%1 fehlgeschlagen: %2 Bytes weichen ab, das erste bei 0x%3</translation>
    </message>
    <message>
        <source>The image covers %1 of the range&apos;s %2; the rest was not compared</source>
        <translation>Das Abbild deckt %1 der %2 des Bereichs ab; der Rest wurde nicht verglichen</translation>
    </message>
    <message>
        <source>The image is longer than the range: its last %1 were not compared</source>
        <translation>Das Abbild ist länger als der Bereich: seine letzten %1 wurden nicht verglichen</translation>
    </message>
</context>
<context>
    <name>SizeSpinBox</name>
    <message>
        <source>1 byte</source>
        <translation>1 Byte</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 Bytes</translation>
    </message>
    <message>
        <source>%1 KiB</source>
        <translation>%1 KiB</translation>
    </message>
    <message>
        <source>%1 MiB</source>
        <translation>%1 MiB</translation>
    </message>
    <message>
        <source>%1 GiB</source>
        <translation>%1 GiB</translation>
    </message>
    <message>
        <source>%1 TiB</source>
        <translation>%1 TiB</translation>
    </message>
    <message>
        <source>%1 PiB</source>
        <translation>%1 PiB</translation>
    </message>
    <message>
        <source>byte</source>
        <translation>Byte</translation>
    </message>
    <message>
        <source>bytes</source>
        <translation>Bytes</translation>
    </message>
    <message>
        <source>KiB</source>
        <translation>KiB</translation>
    </message>
    <message>
        <source>MiB</source>
        <translation>MiB</translation>
    </message>
    <message>
        <source>GiB</source>
        <translation>GiB</translation>
    </message>
    <message>
        <source>TiB</source>
        <translation>TiB</translation>
    </message>
    <message>
        <source>PiB</source>
        <translation>PiB</translation>
    </message>
    <message>
        <source>KB</source>
        <translation>KB</translation>
    </message>
    <message>
        <source>MB</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>GB</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>TB</source>
        <translation>TB</translation>
    </message>
    <message>
        <source>PB</source>
        <translation>PB</translation>
    </message>
    <message>
        <source>No number was entered.</source>
        <translation>Es wurde keine Zahl eingegeben.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a number. Write it in decimal, as 0x followed by hexadecimal digits, or with a unit such as 128 KiB.</source>
        <translation>&quot;%1&quot; ist keine Zahl. Schreiben Sie sie dezimal, als 0x gefolgt von hexadezimalen Ziffern oder mit einer Einheit wie 128 KiB.</translation>
    </message>
    <message>
        <source>In &quot;%1&quot;, &quot;%2&quot; is not a unit; use bytes, KiB, MiB, GiB, TiB (powers of 1024) or KB, MB, GB, TB (powers of 1000).</source>
        <translation>In &quot;%1&quot; ist &quot;%2&quot; keine Einheit; möglich sind Bytes, KiB, MiB, GiB, TiB (Potenzen von 1024) oder KB, MB, GB, TB (Potenzen von 1000).</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is too large; the largest value here is %2.</source>
        <translation>&quot;%1&quot; ist zu groß; der größte Wert hier ist %2.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is too small; the smallest value here is %2.</source>
        <translation>&quot;%1&quot; ist zu klein; der kleinste Wert hier ist %2.</translation>
    </message>
</context>
</TS>
