// The script page at "/script": the project list and configuration on the left, the episode
// viewer on the right. Projects live in the module-level store and runs in the module-level run
// controller; this component keeps only what is not stored (open cards, the new-project
// configuration, the uploaded file, the episode shown, the dialogs) and wires the controls.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useNavigate } from 'react-router';
import { chapterStore } from '../novel/chapters';
import { readScriptPresets } from '../settings/record';
import { capacityTexts, type CapacityTexts } from './capacity';
import { ConfigPanel } from './ConfigPanel';
import { checkEpisodeCapacity, durationLabel, getDurationProfile, readEpisodeDuration, sourceRatioFor } from './durations';
import { allEpisodesFile, episodeFile, saveTextFile } from './export';
import { buildScriptOutput, SCRIPT_OUTPUT_STATE } from './handoff';
import { ProjectList, type ProjectActions } from './ProjectList';
import {
  autoProjectName,
  clearedProject,
  createProject,
  nextProjectId,
  scriptProjects,
  withEpisodeCount,
  withScriptType,
} from './projects';
import { defaultScriptConfig, type ScriptConfig, type ScriptEpisode, type ScriptProject } from './records';
import { startRevision, type Revision } from './revise';
import { styleTextsOf } from './episode-request';
import { confirmYesNo, reviseDeps, scriptRuns, setNavigator, STORYBOARD_PATH } from './runtime';
import { RESTART_DELAY_MS } from './run';
import { maxEpisodesFor, scriptTypeInfo } from './script-types';
import { primaryButton, smallButton } from '../platform/widgets';
import { CapacityDialog, ContinueDialog, ProjectNameDialog, ReviseDialog } from './ScriptDialogs';
import { ScriptViewer } from './ScriptViewer';
import { nameFromFileName, novelEntries, pendingAutoName, readUpload, setPendingAutoName, sourceTextOf, type Upload } from './source';
import { analyzeStyleImage, enabledModelReadsImages } from './style-analysis';
import { MODE_WORDS, openEpisodes, viewerText } from './view';

type DialogState =
  | { kind: 'continue'; projectId: string }
  | { kind: 'capacity'; projectId: string; texts: CapacityTexts }
  | { kind: 'rename'; projectId: string }
  | { kind: 'revise'; projectId: string; episode: number; viewText: string; request: string; busy: boolean; error: string | null };

function capacityFor(project: ScriptProject, sourceLength: number): CapacityTexts {
  const { episodeDuration, episodeCount } = project.config;
  const duration = readEpisodeDuration(episodeDuration);
  const check = checkEpisodeCapacity({ episodeDuration: duration, episodeCount, sourceChars: sourceLength });
  const profile = getDurationProfile(duration, 1);
  return capacityTexts({
    sourceLength,
    count: episodeCount,
    recommended: check.optimalEpisodeCount,
    valid: check.valid,
    durationLabel: durationLabel(duration),
    wordsPerEpisode: profile.wordsPerEpisode,
    dialogueMax: profile.dialogueMax,
    hookWords: profile.hookWords,
    sourceRatio: sourceRatioFor(duration),
  });
}

export function ScriptPage() {
  const navigate = useNavigate();
  const { projects, currentId } = useSyncExternalStore(scriptProjects.subscribe, scriptProjects.getState);
  const runState = useSyncExternalStore(scriptRuns.subscribe, scriptRuns.getState);
  const chapters = useSyncExternalStore(chapterStore.subscribe, chapterStore.list);
  const novels = useMemo(() => novelEntries(chapters), [chapters]);
  const project = projects.find((p) => p.id === currentId) ?? null;

  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set(currentId ? [currentId] : []));
  const [newConfig, setNewConfig] = useState<ScriptConfig>(defaultScriptConfig);
  const [upload, setUpload] = useState<Upload | null>(null);
  const [chosen, setChosen] = useState<number | null>(null);
  const [dialog, setDialog] = useState<DialogState | null>(null);
  const [vision, setVision] = useState(false);
  const revision = useRef<Revision | null>(null);

  const config = project ? project.config : newConfig;
  const source = sourceTextOf(config, novels, upload);
  const maxEpisodes = maxEpisodesFor(config.scriptType, readScriptPresets());

  useEffect(() => {
    setNavigator((path, state) => navigate(path, { state }));
    return () => setNavigator(null);
  }, [navigate]);

  useEffect(() => {
    let shown = true;
    void enabledModelReadsImages().then((reads) => shown && setVision(reads));
    return () => {
      shown = false;
    };
  }, []);

  // The viewer follows the episode being streamed, and forgets its choice with the project.
  const streaming = project?.streamingEpisode ?? null;
  useEffect(() => {
    if (streaming !== null) setChosen(streaming);
  }, [streaming, currentId]);
  useEffect(() => {
    if (currentId === null) setChosen(null);
  }, [currentId]);

  // A revision ends with its dialog, also when the page is left.
  useEffect(() => () => revision.current?.cancel(), []);

  const expand = (id: string) => setExpanded((set) => (set.has(id) ? set : new Set([...set, id])));

  const makeCurrent = (id: string) => {
    if (id !== currentId) setUpload(null);
    scriptProjects.setCurrent(id);
    expand(id);
  };

  const startNew = () => {
    scriptProjects.setCurrent(null);
    setNewConfig(defaultScriptConfig());
    setUpload(null);
  };

  const changeConfig = (change: Partial<ScriptConfig>) => {
    if (project) {
      scriptProjects.update(project.id, (p) => ({ ...p, config: { ...p.config, ...change }, updatedAt: Date.now() }));
    } else {
      setNewConfig((c) => ({ ...c, ...change }));
    }
  };

  const onUpload = async (file: File) => {
    const read = await readUpload(file);
    setUpload(read);
    setPendingAutoName(nameFromFileName(read.name));
    // What is measured is what is sent: a current idea project takes the file as its source.
    if (project && project.config.sourceMode === 'idea') changeConfig({ ideaText: read.text });
  };

  const closeDialog = useCallback(() => {
    revision.current?.cancel();
    revision.current = null;
    setDialog(null);
  }, []);

  const currentProject = (id: string) => scriptProjects.project(id);

  const handOver = (id: string, episode?: number) => {
    const p = currentProject(id);
    if (!p) return;
    const record = buildScriptOutput(p, styleTextsOf(p.config.selectedStyle), Date.now(), episode);
    if (record) navigate(STORYBOARD_PATH, { state: { [SCRIPT_OUTPUT_STATE]: record } });
  };

  const save = (file: { name: string; text: string } | null) => {
    if (file) void saveTextFile(file.text, file.name);
  };

  const actions: ProjectActions = {
    select: makeCurrent,
    selectEpisode(id, episode: ScriptEpisode) {
      makeCurrent(id);
      if (episode.status === 'done' || episode.status === 'generating') setChosen(episode.episode);
    },
    toggle: (id) =>
      setExpanded((set) => {
        const next = new Set(set);
        if (!next.delete(id)) next.add(id);
        return next;
      }),
    async remove(id) {
      if (!(await confirmYesNo('确定删除此剧本项目？此操作不可撤销。'))) return;
      if (scriptRuns.getState().running.has(id)) scriptRuns.stop(id);
      const wasCurrent = scriptProjects.getState().currentId === id;
      scriptProjects.remove(id);
      if (wasCurrent) startNew();
    },
    rename: (id) => setDialog({ kind: 'rename', projectId: id }),
    pause(id) {
      makeCurrent(id);
      void scriptRuns.togglePause(id);
    },
    continueRun(id) {
      makeCurrent(id);
      void scriptRuns.continueRun(id);
    },
    generateRest(id) {
      makeCurrent(id);
      void scriptRuns.generateRest(id);
    },
    downloadAll: (id) => {
      const p = currentProject(id);
      if (p) save(allEpisodesFile(p));
    },
    downloadEpisode: (id, n) => {
      const p = currentProject(id);
      if (p) save(episodeFile(p, n));
    },
    revise(id, n) {
      makeCurrent(id);
      const episode = currentProject(id)?.episodes.find((e) => e.episode === n);
      if (episode) setDialog({ kind: 'revise', projectId: id, episode: n, viewText: episode.content, request: '', busy: false, error: null });
    },
    regenerate(id, n) {
      makeCurrent(id);
      void scriptRuns.regenerate(id, n);
    },
    toStoryboard: handOver,
  };

  const clearProject = async () => {
    if (!project || !(await confirmYesNo('确定清除此项目的剧本内容？'))) return;
    if (scriptRuns.getState().running.has(project.id)) scriptRuns.stop(project.id);
    scriptProjects.update(project.id, (p) => clearedProject(p, Date.now()));
    setChosen(null);
  };

  const generate = () => {
    if (source.trim() === '') return;
    if (project && openEpisodes(project).length > 0) {
      setDialog({ kind: 'continue', projectId: project.id });
      return;
    }
    const uploaded = upload;
    let target = project;
    if (!target) {
      const all = scriptProjects.getState().projects;
      const novel = novels.find((n) => n.id === newConfig.selectedNovelId);
      target = createProject({
        id: nextProjectId(all),
        name: autoProjectName({ config: newConfig, pendingAutoName: pendingAutoName(), novelTitle: novel?.title ?? null, projects: all }),
        config: newConfig,
        uploadedText: uploaded?.text ?? null,
        now: Date.now(),
      });
      setPendingAutoName(null);
      scriptProjects.add(target);
      scriptProjects.setCurrent(target.id);
      expand(target.id);
      setUpload(null);
    }
    if (uploaded && scriptTypeInfo(target.config.scriptType).supportsDuration) {
      setDialog({ kind: 'capacity', projectId: target.id, texts: capacityFor(target, uploaded.text.length) });
      return;
    }
    void scriptRuns.start(target.id, target.config.episodeCount);
  };

  const chooseCapacity = (projectId: string, count: number) => {
    setDialog(null);
    scriptProjects.update(projectId, (p) => withEpisodeCount(p, count, Date.now()));
    setTimeout(() => void scriptRuns.start(projectId, count), RESTART_DELAY_MS);
  };

  const submitRevision = () => {
    if (dialog?.kind !== 'revise' || dialog.request.trim() === '' || !scriptProjects.project(dialog.projectId)) return;
    revision.current?.cancel();
    const { projectId, episode, viewText, request } = dialog;
    const started = startRevision({ projectId, episode, viewText, request }, reviseDeps, (text) =>
      setDialog((d) => (d?.kind === 'revise' && d.projectId === projectId && d.episode === episode ? { ...d, viewText: text } : d)),
    );
    revision.current = started;
    setDialog({ ...dialog, busy: true, error: null });
    void started.outcome.then((outcome) => {
      if (revision.current !== started) return;
      revision.current = null;
      setDialog((d) => {
        if (d?.kind !== 'revise' || d.projectId !== projectId || d.episode !== episode) return d;
        if (outcome.kind === 'revised') return { ...d, busy: false, request: '' };
        if (outcome.kind === 'failed') return { ...d, busy: false, error: outcome.message };
        return { ...d, busy: false };
      });
    });
  };

  const shown = project ? viewerText(project, chosen, runState.live) : null;
  const running = project !== null && runState.running.has(project.id);
  const dialogProject = dialog ? projects.find((p) => p.id === dialog.projectId) : undefined;

  return (
    <div className="flex h-full" data-page="script">
      <aside className="flex w-[560px] shrink-0 flex-col border-r border-border bg-secondary">
        <div className="min-h-0 flex-1 space-y-5 overflow-y-auto p-5">
          <ProjectList projects={projects} currentId={currentId} expanded={expanded} onNew={startNew} actions={actions} />
          <ConfigPanel
            project={project}
            config={config}
            novels={novels}
            upload={upload}
            source={source}
            maxEpisodes={maxEpisodes}
            modelSupportsVision={vision}
            onAnalyzeImage={(image, instruction) => analyzeStyleImage(image, instruction)}
            onChange={changeConfig}
            onScriptType={(type) => {
              const next = withScriptType(config, type, readScriptPresets());
              changeConfig({ scriptType: next.scriptType, episodeCount: next.episodeCount });
            }}
            onUpload={(file) => void onUpload(file)}
            onClearUpload={() => setUpload(null)}
            onClearProject={() => void clearProject()}
          />
        </div>
        <footer className="shrink-0 border-t border-border p-4">
          {project?.isConverting ? (
            <div className="grid grid-cols-2 gap-3">
              <button type="button" className={`${smallButton} py-2 text-sm`} onClick={() => void scriptRuns.togglePause(project.id)}>
                {running || !runState.paused ? '⏸ 暂停' : '▶ 继续'}
              </button>
              <button type="button" className={`${smallButton} py-2 text-sm hover:text-red-300`} onClick={() => scriptRuns.stop(project.id)}>
                ■ 停止生成
              </button>
            </div>
          ) : (
            <button type="button" className={`${primaryButton} w-full py-2.5`} disabled={source.trim() === ''} onClick={generate}>
              ✦ AI 生成剧本 {MODE_WORDS[config.generationMode]}
            </button>
          )}
        </footer>
      </aside>
      <main className="min-w-0 flex-1 bg-primary">
        <ScriptViewer project={project} shown={shown} />
      </main>

      {dialog?.kind === 'continue' && dialogProject && (
        <ContinueDialog
          name={dialogProject.name}
          open={openEpisodes(dialogProject).length}
          first={openEpisodes(dialogProject)[0]?.episode ?? null}
          onContinue={() => {
            setDialog(null);
            void scriptRuns.continueRun(dialogProject.id);
          }}
          onRest={() => {
            setDialog(null);
            void scriptRuns.generateRest(dialogProject.id);
          }}
          onClose={closeDialog}
        />
      )}
      {dialog?.kind === 'capacity' && (
        <CapacityDialog texts={dialog.texts} onChoose={(count) => chooseCapacity(dialog.projectId, count)} onClose={closeDialog} />
      )}
      {dialog?.kind === 'rename' && dialogProject && (
        <ProjectNameDialog
          name={dialogProject.name}
          onSave={(name) => {
            const trimmed = name.trim();
            if (trimmed) scriptProjects.update(dialogProject.id, (p) => ({ ...p, name: trimmed, updatedAt: Date.now() }));
            setDialog(null);
          }}
          onClose={closeDialog}
        />
      )}
      {dialog?.kind === 'revise' && (
        <ReviseDialog
          episode={dialog.episode}
          viewText={dialog.viewText}
          busy={dialog.busy}
          error={dialog.error}
          request={dialog.request}
          onRequest={(request) => setDialog({ ...dialog, request })}
          onSubmit={submitRevision}
          onClose={closeDialog}
        />
      )}
    </div>
  );
}
