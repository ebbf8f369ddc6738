<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en_US">
  <context>
    <name>FlasherThread</name>
    <message>
      <source>Device not found!</source>
      <translation>Gerät nicht gefunden!</translation>
    </message>
    <message>
      <source>Finished</source>
      <translation>Fertig</translation>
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
  </context>
  <context>
    <name>MainWindow</name>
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
      <translation>Gepuffert schreiben (Standard)</translation>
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
  </context>
</TS>
